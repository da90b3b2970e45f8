/*
 * Shows the two channels of a power card: mode, on/off state, voltage and current. The stored
 * channel configs are the base state, and RefreshChannel paints a channel's set values from them.
 * SetUiValue lays live readings over that while the channel is on, and falls back to
 * RefreshChannel when it is off. It takes the on state and the mode from what the fields display,
 * so changing those texts also changes how readings are handled.
 */
#include "PowerWidget.h"

#include <cmath>

#include "RWLineEdit.h"
#include "SlotStyle.h"

namespace {
const char kModeStyle[] = "color: rgb(255, 255, 255);background-color: rgb(114, 159, 207)";
const char kModeOnStyle[] = "background-color: rgb(114, 159, 207)";
const char kModeNormal[] = "QLineEdit{background-color: #FFFFFF;}";
const char kModeFault[] = "QLineEdit{background-color: #aa0000;}";
const char kBalanceSinkHigher[] = "background-color:rgb(255,153,153);border-width:0;";
const char kBalanceSourceHigher[] = "background-color:rgb(153,255,204);border-width:0;";

// Six significant digits without trailing zeros: 3300.0 shows as 3300, while 1234567 turns into
// 1.23457e+06.
QString Number(double value) { return QString::number(value, 'g', 6); }
}  // namespace

PowerWidget::PowerWidget(int firstChannel, int slot, SlotCardData data, QWidget* parent)
    : EmbeddedDialog(parent), m_data(std::move(data)) {
  // A static initialiser runs once per process, so further widgets do not register the types
  // again. Registration by name lets queued signals carry them.
  static const int registered[] = {qRegisterMetaType<PowerCardConfig>("PowerCardConfig"),
                                   qRegisterMetaType<ChannelMode>("ChannelMode")};
  Q_UNUSED(registered);
  // A record from elsewhere may carry fewer entries; the widget's channel
  // state always has both.
  if (m_data.channelConfigs.size() < 2) m_data.channelConfigs.resize(2);

  setObjectName(QStringLiteral("PowerWidget"));
  ui.setupUi(this);
  // The form's own field style, kept before anything restyles it. RefreshChannel below already
  // needs it to paint an enabled channel, so this must come first.
  m_valueStyle = ui.lineEdit_current1->styleSheet();

  ui.label_slotNum->setText(SlotStyle::SlotTitle(slot));
  QStringList modes;
  // Relies on the mode values being consecutive from ChannelModeDis to ChannelModeBL.
  for (uint32_t m = ChannelModeDis; m <= ChannelModeBL; ++m) modes << ChannelModeName(static_cast<ChannelMode>(m));
  SlotStyle::FitTextWidth(ui.lineEdit_mode1, modes);
  SlotStyle::FitTextWidth(ui.lineEdit_mode2, modes);
  ui.label_channel1->setText(QString::number(firstChannel));
  ui.label_channel2->setText(QString::number(firstChannel + 1));
  RefreshChannel(1);
  RefreshChannel(2);
  SetDefaultState();
  // From here on the thresholds live apart from the configs: UpdateMode replaces a config without
  // touching them, and UpdataThreshHold changes only this copy.
  m_threshold[0] = m_data.channelConfigs[0].threshold;
  m_threshold[1] = m_data.channelConfigs[1].threshold;
}

PowerWidget::~PowerWidget() = default;

PowerCardConfig PowerWidget::ChannelConfig(int channel) const {
  return m_data.channelConfigs[channel == 1 ? 0 : 1];
}

int PowerWidget::Threshold(int channel) const { return m_threshold[channel == 1 ? 0 : 1]; }

// Any number other than 1 gives channel 2's fields, so callers that must not touch channel 2 by
// mistake check the number first.
PowerWidget::Fields PowerWidget::ChannelFields(int channel) {
  if (channel == 1)
    return {ui.label_channel1, ui.label_state1, ui.lineEdit_mode1, ui.lineEdit_voltage1,
            ui.lineEdit_current1};
  return {ui.label_channel2, ui.label_state2, ui.lineEdit_mode2, ui.lineEdit_voltage2,
          ui.lineEdit_current2};
}

void PowerWidget::SetDefaultState() { SlotStyle::SetFrame(ui.groupBox, false); }

void PowerWidget::SetChooseState() { SlotStyle::SetFrame(ui.groupBox, true); }

void PowerWidget::SetModeText(int channel, QString mode) {
  if (channel != 1 && channel != 2) return;
  ChannelFields(channel).mode->setText(mode);
}

// Changes the stored config as well as the label, with the sense inverted: on is offFlag 0. A
// later RefreshChannel therefore keeps the state set here.
void PowerWidget::SetOnOffText(int index, bool isOn) {
  if (index != 1 && index != 2) return;
  const Fields f = ChannelFields(index);
  SlotStyle::SetStateLabel(f.state, isOn);
  if (isOn) f.mode->setStyleSheet(QString::fromUtf8(kModeOnStyle));
  m_data.channelConfigs[index - 1].offFlag = isOn ? 0 : 1;
}

// Repaints from the stored config, so live readings give way to the channel's set values.
void PowerWidget::SetOffText(int channel) { RefreshChannel(channel == 1 ? 1 : 2); }

// Reads the state label, not offFlag; SetOnOffText keeps the two in step.
bool PowerWidget::IsOn(int channel) { return SlotStyle::StateLabelIsOn(ChannelFields(channel).state); }

void PowerWidget::SetModeBg(int channel, bool isNormal) {
  ChannelFields(channel).mode->setStyleSheet(QString::fromUtf8(isNormal ? kModeNormal : kModeFault));
}

// Both branches set the mode field's style too, replacing what SetOnOffText or SetModeBg put
// there. The enabled flag is stored, so the look survives a repaint.
void PowerWidget::SetLineEditStyle(int index, bool isEnable) {
  const int channel = index == 1 ? 1 : 2;
  const Fields f = ChannelFields(channel);
  if (isEnable) {
    f.number->setStyleSheet(QString::fromUtf8(SlotStyle::kChannelLabel));
    f.current->setStyleSheet(m_valueStyle);
    f.voltage->setStyleSheet(m_valueStyle);
    f.mode->setStyleSheet(m_valueStyle);
  } else {
    const QString grey = QString::fromUtf8(SlotStyle::kFieldDisabled);
    f.current->setStyleSheet(grey);
    f.mode->setStyleSheet(grey);
    f.voltage->setStyleSheet(grey);
    f.number->setStyleSheet(QString::fromUtf8(SlotStyle::kLabelDisabled));
  }
  m_data.channelConfigs[channel - 1].enabled = isEnable ? 1 : 0;
}

void PowerWidget::UpdateMode(int channel, PowerCardConfig config, ChannelMode mode) {
  // Only the card's two channels exist; any other number must not land in
  // channel 2's state.
  if (channel != 1 && channel != 2) return;
  if (channel == 1) config.mode = mode;
  m_data.channelConfigs[channel - 1] = config;
  RefreshChannel(channel);
}

void PowerWidget::UpdataThreshHold(int value, int channel) { m_threshold[channel == 1 ? 0 : 1] = value; }

void PowerWidget::RefreshChannel(int channel) {
  const Fields f = ChannelFields(channel);
  RefreshChannel(channel, f.current, f.voltage, f.mode);
}

void PowerWidget::RefreshChannel(int channel, RWLineEdit* currentField, RWLineEdit* voltageField,
                                 QLineEdit* modeField) {
  // A copy, since SetOnOffText and SetLineEditStyle write their flags back into the stored config
  // during this paint. They store plain 0 or 1: an offFlag of 2 comes back as 1.
  const PowerCardConfig config = m_data.channelConfigs[channel - 1];
  modeField->setStyleSheet(QString::fromUtf8(kModeStyle));
  SetOnOffText(channel, config.offFlag == 0);
  SetLineEditStyle(channel, config.enabled != 0);
  SetModeText(channel, ChannelModeName(static_cast<ChannelMode>(config.mode)));

  const QString zero = QStringLiteral("0");
  const QString none;
  // These are set values, not readings. Source and BL are set by voltage and show it in the
  // voltage field; the load modes leave that field at a bare 0 until SetUiValue writes a reading.
  switch (config.mode) {
    case ChannelModeSource:
      voltageField->SetValueUnit(Number(config.sourceVoltage), QStringLiteral("mV"));
      currentField->SetValueUnit(zero, QStringLiteral("mA"));
      break;
    case ChannelModeCC:
      voltageField->SetValueUnit(zero, none);
      currentField->SetValueUnit(Number(config.ccCurrent), QStringLiteral("mA"));
      break;
    case ChannelModeCR:
      voltageField->SetValueUnit(zero, none);
      currentField->SetValueUnit(Number(config.crResistance), QStringLiteral("Ω"));
      break;
    case ChannelModeCP:
      voltageField->SetValueUnit(zero, none);
      currentField->SetValueUnit(Number(config.cpPower), QStringLiteral("mW"));
      break;
    case ChannelModeCV:
      // Load modes show their set value in the current field, CV's voltage too.
      voltageField->SetValueUnit(zero, none);
      currentField->SetValueUnit(Number(config.cvVoltage), QStringLiteral("mV"));
      break;
    case ChannelModeBL:
      voltageField->SetValueUnit(Number(config.blVoltage), QStringLiteral("mV"));
      currentField->SetValueUnit(zero, QStringLiteral("mA"));
      break;
    // Disabled or unknown mode: no values and no units. The text DIS matches none of the modes in
    // SetUiValue, so readings for such a channel end up here again.
    default:
      voltageField->SetValueUnit(none, none);
      currentField->SetValueUnit(none, none);
      modeField->setText(QStringLiteral("DIS"));
      break;
  }
}

// Raw currents count tenths of a uA: 25000 shows as 2.5 mA, while exactly 10000 still shows as
// 1000.0 uA.
void PowerWidget::SetSourceCurrentText(RWLineEdit* field, double current) {
  if (current > 10000)  // above 1 mA
    field->SetValueUnit(QString::number(current / 1000 / 10, 'f', 1), QStringLiteral("mA"));
  else
    field->SetValueUnit(QString::number(current / 10, 'f', 1), QStringLiteral("uA"));
}

// Stays in mA however small the current: a raw 400, which is 40 uA, shows as 0.0.
void PowerWidget::SetSinkCurrentText(RWLineEdit* field, double current) {
  field->SetValueUnit(QString::number(current / 1000 / 10, 'f', 1), QStringLiteral("mA"));
}

void PowerWidget::SetUiValue(CardInfo cardInfo) {
  const int channel = cardInfo.channel;
  if (channel != 1 && channel != 2) return;
  // An off channel shows its set values, so the reading is dropped.
  if (!IsOn(channel)) {
    RefreshChannel(channel);
    return;
  }
  const Fields f = ChannelFields(channel);
  // The displayed text picks the branch, not config.mode; lower-casing makes the match independent
  // of how the name is written.
  const QString mode = f.mode->text().toLower();
  const double source = cardInfo.sourceCurrent;
  const double sink = cardInfo.sinkCurrent;
  if (mode == QLatin1String("source")) {
    SetSourceCurrentText(f.current, source);
  } else if (mode == QLatin1String("cc") || mode == QLatin1String("cr") ||
             mode == QLatin1String("cp") || mode == QLatin1String("cv")) {
    SetSinkCurrentText(f.current, sink);
  } else if (mode == QLatin1String("bl")) {
    // BL shows the difference between both currents, coloured by the larger one. Raw 300000
    // against 150000 gives 15.0; anything under 10 mA counts as balanced and shows 0 in the normal
    // style.
    const double diff = std::fabs(source - sink) / 10000;  // mA
    if (diff < 10.0) {
      f.current->setText(QStringLiteral("0"));
      f.current->setStyleSheet(m_valueStyle);
    } else {
      if (sink > source)
        f.current->setStyleSheet(QString::fromUtf8(kBalanceSinkHigher));
      else if (source > sink)
        f.current->setStyleSheet(QString::fromUtf8(kBalanceSourceHigher));
      else
        f.current->setStyleSheet(m_valueStyle);
      f.current->setText(QString::number(diff, 'f', 1));
    }
  } else {
    RefreshChannel(channel);
    // Returns before the voltage line, which would otherwise overwrite the field just repainted.
    return;
  }
  // Raw voltage counts tenths of a mV: 33005 shows as 3300.5 mV.
  f.voltage->SetValueUnit(QString::number(double(cardInfo.voltage) / 10, 'f', 1), QStringLiteral("mV"));
}
