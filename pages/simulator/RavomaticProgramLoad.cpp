// Programmable-load cards: the pulse settings, start and stop, and what the
// load widgets and the pulse view show of them.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "widgets/CPulseView.h"
#include "widgets/ProgramLoadWidget.h"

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

namespace {
struct PulseRequest {
  kvpage::LinkHandle handle;
  ProgramLoadPulseParams params;
};
struct PulseAnswer {
  int rc = 0;
  ProgramLoadPulseParams params;
};
struct StateRequest {
  kvpage::LinkHandle handle;
  uint8_t slotMask = 0, channelMask = 0;
  bool start = false;
};
struct StateAnswer {
  bool start = false;
  int rc = 0;
};
}  // namespace

void Ravomatic::Slot_ProgramLoadSetArgc() {
  m_ops.Start(
      sender(),
      [this]() -> std::optional<PulseRequest> {
        // A pulse field in the unit it is typed in (ms, uA or s): a whole
        // number from 0 to the largest int, with or without a zero fraction
        // ("10.00"). Anything else is refused rather than sent as what the
        // user did not type.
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
          if (!problem.isEmpty()) return m_log.Refuse(problem);
        }
        PulseRequest r;
        r.handle = m_link.Handle();
        r.params.period = uint32_t(fields[0].value);
        r.params.highTime = uint32_t(fields[1].value);
        r.params.lowAmplitude = uint32_t(fields[2].value);
        r.params.highAmplitude = uint32_t(fields[3].value);
        r.params.duration = uint32_t(fields[4].value);
        r.params.slotMask = LoadSlotMask();
        r.params.channelMask = LoadChannelMask();
        return r;
      },
      [](const PulseRequest& r) { return PulseAnswer{SetProgramLoadPulse(&r.params, r.handle), r.params}; },
      [this](const PulseAnswer& a) {
        if (a.rc != 0) {
          m_log(QStringLiteral("可编程负载板脉冲参数配置失败，返回值：%1").arg(a.rc));
          return m_log.ApiError(a.rc, kvpage::kContextGeneric);
        }
        m_log(QStringLiteral("可编程负载板脉冲参数配置成功"));
        for (ProgramLoadWidget* load : LoadWidgets()) load->SetPulseValue(a.params);
        // Each at most the largest int: the fields were checked for that.
        m_pulseView->DrawPulse(int(a.params.period), int(a.params.highTime), int(a.params.lowAmplitude),
                               int(a.params.highAmplitude), int(a.params.duration));
        m_pulseView->show();
      });
}

void Ravomatic::Slot_ProgramLoadEnabel() {
  m_ops.Start(
      sender(),
      [this] {
        // The caption is the load's state: "启动" while it is stopped.
        return std::make_optional(StateRequest{m_link.Handle(), LoadSlotMask(), LoadChannelMask(),
                                               ui.pushButton_ProgramLoadStart->text() == QStringLiteral("启动")});
      },
      [](const StateRequest& r) {
        return StateAnswer{r.start, SetProgramLoadState(r.slotMask, r.channelMask, r.start ? 1 : 0, r.handle)};
      },
      [this](const StateAnswer& a) {
        const bool start = a.start;
        if (a.rc != 0) {
          m_log((start ? QStringLiteral("可编程负载板启动失败，返回值：%1") : QStringLiteral("可编程负载板关闭失败，返回值：%1"))
                    .arg(a.rc));
          return m_log.ApiError(a.rc, kvpage::kContextGeneric);
        }
        ui.pushButton_ProgramLoadStart->setText(start ? QStringLiteral("停止") : QStringLiteral("启动"));
        m_log(start ? QStringLiteral("可编程负载板启动成功") : QStringLiteral("可编程负载板关闭成功"));
        for (ProgramLoadWidget* load : LoadWidgets()) {
          load->SetOnOffText(1, start);
          load->SetLineEditStyle(1, start);
          load->SetModeText(1, start);
        }
      });
}
