// Programmable-load cards: the pulse settings, start and stop, and what the
// load widgets and the pulse view show of them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

#include "pages/common/ApiErrorText.h"
#include "widgets/CPulseView.h"
#include "widgets/ProgramLoadWidget.h"
#include "Ravomatic.h"

uint8_t Ravomatic::LoadSlotMask() const {
  return static_cast<uint8_t>(TickedMask(QStringLiteral("checkBox_ProgramLoadSlot"), kvrack::kSlots));
}

uint8_t Ravomatic::LoadChannelMask() const { return ui.checkBox_ProgramLoadChannel1->isChecked() ? 1 : 0; }

QList<ProgramLoadWidget*> Ravomatic::LoadWidgets() const {
  QList<ProgramLoadWidget*> widgets;
  for (QWidget* w : m_slotWidgets) {
    if (!w || w->objectName() != QLatin1String("ProgramLoadWidget")) continue;
    if (auto* load = qobject_cast<ProgramLoadWidget*>(w)) widgets << load;
  }
  return widgets;
}

void Ravomatic::Slot_ProgramLoadSlotSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_ProgramLoadSlot"), kvrack::kSlots, checked);
}

void Ravomatic::Slot_ProgramLoadChannelSelectAll(bool checked) {
  // Channel 2 is not in use on these cards.
  if (ui.checkBox_ProgramLoadChannel1->isEnabled()) ui.checkBox_ProgramLoadChannel1->setChecked(checked);
}

void Ravomatic::Slot_ProgramLoadSetArgc() {
  Operate([this] {
    // A pulse field in the unit it is typed in (ms, uA or s): a whole number
    // from 0 to the largest int, with or without a zero fraction ("10.00").
    // Anything else is refused rather than sent as what the user did not type.
    struct Field {
      const QLabel* caption;
      const QLineEdit* edit;
      long long value;
    };
    Field fields[] = {{ui.label_13, ui.lineEdit_ProgramLoadPeriod, 0},
                      {ui.label_29, ui.lineEdit_ProgramLoadTime, 0},
                      {ui.label_52, ui.lineEdit_ProgramLoadLowExtent, 0},
                      {ui.label_50, ui.lineEdit_ProgramLoadExtent, 0},
                      {ui.label_51, ui.lineEdit_ProgramLoadDuration, 0}};
    for (Field& f : fields) {
      const QString problem =
          FieldProblem(f.caption, f.edit, 0, std::numeric_limits<int32_t>::max(), &f.value, true);
      if (!problem.isEmpty()) {
        RefuseInput(problem);
        return EndOperation();
      }
    }
    ProgramLoadPulseParams params;
    params.period = uint32_t(fields[0].value);
    params.highTime = uint32_t(fields[1].value);
    params.lowAmplitude = uint32_t(fields[2].value);
    params.highAmplitude = uint32_t(fields[3].value);
    params.duration = uint32_t(fields[4].value);
    params.slotMask = LoadSlotMask();
    params.channelMask = LoadChannelMask();
    m_ops.Run([params, handle = m_handle] { return SetProgramLoadPulse(&params, handle); },
              [this, params](int rc) {
                if (rc != 0) {
                  AppendLog(QStringLiteral("可编程负载板脉冲参数配置失败，返回值：%1").arg(rc));
                  ShowApiError(rc, kvpage::kContextGeneric);
                  return EndOperation();
                }
                AppendLog(QStringLiteral("可编程负载板脉冲参数配置成功"));
                for (ProgramLoadWidget* load : LoadWidgets()) load->SetPulseValue(params);
                // Each at most the largest int: the fields were checked for that.
                m_pulseView->DrawPulse(int(params.period), int(params.highTime), int(params.lowAmplitude),
                                       int(params.highAmplitude), int(params.duration));
                m_pulseView->show();
                EndOperation();
              });
  });
}

void Ravomatic::Slot_ProgramLoadEnabel() {
  Operate([this] {
    const uint8_t mask = LoadSlotMask();
    const uint8_t channel = LoadChannelMask();
    // The caption is the load's state: "启动" while it is stopped.
    const bool start = ui.pushButton_ProgramLoadStart->text() == QStringLiteral("启动");
    m_ops.Run([mask, channel, start, handle = m_handle] { return SetProgramLoadState(mask, channel, start ? 1 : 0, handle); },
              [this, start](int rc) {
                if (rc != 0) {
                  AppendLog((start ? QStringLiteral("可编程负载板启动失败，返回值：%1")
                                   : QStringLiteral("可编程负载板关闭失败，返回值：%1"))
                                .arg(rc));
                  ShowApiError(rc, kvpage::kContextGeneric);
                  return EndOperation();
                }
                ui.pushButton_ProgramLoadStart->setText(start ? QStringLiteral("停止") : QStringLiteral("启动"));
                AppendLog(start ? QStringLiteral("可编程负载板启动成功") : QStringLiteral("可编程负载板关闭成功"));
                for (ProgramLoadWidget* load : LoadWidgets()) {
                  load->SetOnOffText(1, start);
                  load->SetLineEditStyle(1, start);
                  load->SetModeText(1, start);
                }
                EndOperation();
              });
  });
}
