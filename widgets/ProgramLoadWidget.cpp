/*
 * Shows the one load channel of a card and keeps m_status in step with what is on screen.
 * SetOnOffText and SetLineEditStyle each change the look and store the matching m_status field,
 * and RefreshChannel feeds that status back through them. The pulse values are not part of
 * m_status: SetPulseValue writes them straight to the fields and a refresh blanks them.
 */
#include "ProgramLoadWidget.h"

#include "SlotStyle.h"
#include "ui_ProgramLoadWidget.h"

ProgramLoadWidget::ProgramLoadWidget(int slot, int channelNumber, ProgramLoadStatus status, QWidget* parent)
    : QWidget(parent), ui(new Ui::ProgramLoadWidget), m_status(status) {
  setObjectName(QStringLiteral("ProgramLoadWidget"));
  ui->setupUi(this);
  // Must be saved before the first RefreshChannel, which may put the grey style on this field;
  // SetLineEditStyle later restores the enabled look from this copy.
  m_valueStyle = ui->lineEdit_HighExtent->styleSheet();
  ui->label_slotNum->setText(SlotStyle::SlotTitle(slot));
  ui->label_channel->setText(QString::number(channelNumber));
  SlotStyle::FitTextWidth(ui->lineEdit_mode, {QStringLiteral("ENA"), QStringLiteral("DIS")});
  SetDefaultState();
  RefreshChannel(1);
}

ProgramLoadWidget::~ProgramLoadWidget() { delete ui; }

void ProgramLoadWidget::SetOnOffText(int channel, bool on) {
  if (channel != 1) return;
  SlotStyle::SetStateLabel(ui->label_state, on);
  // The flag is inverted: on stores 0 and off stores 1. RefreshChannel tests for 0, so a nonzero
  // value shows as OFF.
  m_status.offFlag = on ? 0 : 1;
}

void ProgramLoadWidget::SetLineEditStyle(int channel, bool enable) {
  if (channel != 1) return;
  const QString fieldStyle = enable ? m_valueStyle : QString::fromUtf8(SlotStyle::kFieldDisabled);
  QLineEdit* const fields[] = {ui->lineEdit_mode, ui->lineEdit_HighExtent, ui->lineEdit_LowExtent,
                               ui->lineEdit_Period, ui->lineEdit_Time};
  for (QLineEdit* field : fields)
    field->setStyleSheet(fieldStyle);
  ui->label_channel->setStyleSheet(enable ? m_valueStyle : QString::fromUtf8(SlotStyle::kLabelDisabled));
  m_status.enabled = enable ? 1 : 0;
}

void ProgramLoadWidget::SetModeText(int channel, bool enabled) {
  ui->lineEdit_mode->setText(channel == 1 && enabled ? QStringLiteral("ENA") : QStringLiteral("DIS"));
}

void ProgramLoadWidget::SetPulseValue(ProgramLoadPulseParams params) {
  // A mask of 0 or 3, for example, ends here: the four values go blank, while state and enabled
  // look are redrawn from m_status.
  if (params.channelMask != 1) {  // only channel 1 alone describes this card
    RefreshChannel(1);
    return;
  }
  const QString uA = QStringLiteral("uA");
  const QString ms = QStringLiteral("ms");
  ui->lineEdit_HighExtent->SetValueUnit(QString::number(params.highAmplitude), uA);
  ui->lineEdit_LowExtent->SetValueUnit(QString::number(params.lowAmplitude), uA);
  ui->lineEdit_Period->SetValueUnit(QString::number(params.period), ms);
  ui->lineEdit_Time->SetValueUnit(QString::number(params.highTime), ms);
}

void ProgramLoadWidget::RefreshChannel(int channel) {
  SetOnOffText(channel, m_status.offFlag == 0);
  SetLineEditStyle(channel, m_status.enabled != 0);
  SetModeText(channel, m_status.enabled != 0);
  const QString blank = QStringLiteral(" ");
  ui->lineEdit_HighExtent->SetValueUnit(blank, QStringLiteral("uA"));
  ui->lineEdit_LowExtent->SetValueUnit(blank, QStringLiteral("uA"));
  ui->lineEdit_Period->SetValueUnit(blank, QStringLiteral("ms"));
  ui->lineEdit_Time->SetValueUnit(blank, QStringLiteral("ms"));
}

void ProgramLoadWidget::SetDefaultState() { SlotStyle::SetFrame(ui->groupBox, false); }

void ProgramLoadWidget::SetChooseState() { SlotStyle::SetFrame(ui->groupBox, true); }

bool ProgramLoadWidget::IsOn(int channel) {
  // The answer comes from the label's text, which SetOnOffText writes together with offFlag;
  // another channel reads as off.
  return channel == 1 && SlotStyle::StateLabelIsOn(ui->label_state);
}
