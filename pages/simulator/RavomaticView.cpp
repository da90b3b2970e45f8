// The rack view: one slot widget per slot, chosen by the card type the rack
// reports, the card status read back into them, and the check-box rows that
// select slots and channels.
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"
#include "pages/common/PowerReport.h"
#include "pages/common/ResistanceMode.h"
#include "widgets/DigitalIOWidget.h"
#include "widgets/NoneWidget.h"
#include "widgets/PowerWidget.h"
#include "widgets/ProgramLoadWidget.h"
#include "widgets/RelayWidget.h"
#include "widgets/ResistanceWidget.h"

namespace {

// The widget class a slot gets, which is coarser than the card type: digital, analog,
// charge-signal and total-voltage cards all map to Signal, and both power and active-balance cards
// map to Power.
enum class SlotKind { None, Power, Resistance, Signal, Relay, Load };

// One row per known card code. A new card type needs a row here, and a new SlotKind also a case in
// RebuildSlotWidgets.
struct CardKind {
  uint8_t code;
  SlotKind kind;
  const char* label;  // text above the slot widget
};

// Card-type codes the rack reports; other codes show no widget.
constexpr CardKind kCardKinds[] = {
    {KV_CARD_NONE, SlotKind::None, "无板卡"},
    {KV_CARD_POWER, SlotKind::Power, "功率卡"},
    {KV_CARD_RESISTANCE, SlotKind::Resistance, "电阻卡"},
    {KV_CARD_DIGITAL, SlotKind::Signal, "数字量卡"},
    {KV_CARD_RELAY, SlotKind::Relay, "继电器卡"},
    {KV_CARD_ANALOG, SlotKind::Signal, "模拟量卡"},
    {KV_CARD_ACTIVE_BALANCE, SlotKind::Power, "主动均衡卡"},
    {KV_CARD_CHARGE_SIGNAL, SlotKind::Signal, "充放电信号卡"},
    {KV_CARD_TOTAL_VOLTAGE, SlotKind::Signal, "总压板卡"},
    {KV_CARD_PROGRAM_LOAD, SlotKind::Load, "负载卡"},
    {KV_CARD_UNRECOGNISED, SlotKind::None, "未识别"},
};

const CardKind* FindCardKind(uint8_t code) {
  for (const CardKind& k : kCardKinds)
    if (k.code == code) return &k;
  // A code without a row differs from KV_CARD_UNRECOGNISED, which has one: the latter gets a
  // NoneWidget and a label, the former no widget.
  return nullptr;
}

constexpr int kSlotWidgetWidth = 150;
constexpr int kSlotRevealMs = 1;  // between two slot widgets' first showing
// Bounds both the 1-based relay numbers given to the widget and the reads of
// RelaySlotStatus::relay, so it must not exceed that array.
constexpr int kRelayCount = 32;

}  // namespace

// Looks the boxes up by name, prefix1 to prefix<count>. A missing box stays in the list as null,
// so that position i keeps meaning number i + 1.
QList<QCheckBox*> Ravomatic::CheckBoxRow(const QString& prefix, int count) const {
  QList<QCheckBox*> row;
  for (int n = 1; n <= count; ++n)
    row << findChild<QCheckBox*>(prefix + QString::number(n));
  return row;
}

// Gives 1-based numbers, unlike SelectedTotalVolSlots, and does not ask whether a box is enabled.
// Code that disables a box must therefore also clear its tick if it is not to count.
QList<int> Ravomatic::TickedNumbers(const QString& prefix, int count) const {
  QList<int> numbers;
  const QList<QCheckBox*> row = CheckBoxRow(prefix, count);
  for (int i = 0; i < row.size(); ++i)
    if (row[i] && row[i]->isChecked()) numbers << i + 1;
  return numbers;
}

uint32_t Ravomatic::TickedMask(const QString& prefix, int count) const {
  uint32_t mask = 0;
  // Number n sets bit n - 1: ticks on 1 and 3 give 1 | 4 = 5. The count may be 32 at most, the
  // width of the mask.
  for (int n : TickedNumbers(prefix, count)) mask |= 1u << (n - 1);
  return mask;
}

// The reverse of TickedMask: mask 5 with count 8 gives 1 and 3. Bits at or above count are
// ignored.
QList<int> Ravomatic::MaskNumbers(uint32_t mask, int count) {
  QList<int> numbers;
  for (int n = 1; n <= count; ++n)
    if (mask & (1u << (n - 1))) numbers << n;
  return numbers;
}

void Ravomatic::TickEnabledBoxes(const QString& prefix, int count, bool checked) {
  for (QCheckBox* box : CheckBoxRow(prefix, count))
    if (box && box->isEnabled()) box->setChecked(checked);
}

// ---- Rebuilding the rack view ----------------------------------------------

void Ravomatic::RemoveSlotWidget(int slotIndex) {
  // A reference to the array entry, so that setting w to null at the end clears the entry itself.
  QWidget*& w = m_slotWidgets[slotIndex];
  if (!w) return;
  ui.stackedWidget_informationPage->layout()->removeWidget(w);
  // deleteLater() acts only once control is back in the event loop, so the widget is hidden now.
  // The cleared entry keeps the status functions and ShowNextSlotWidget from reaching it
  // meanwhile.
  w->hide();
  w->deleteLater();
  w = nullptr;
}

// Shows the version read and rebuilds the slots from it. On a failure, a refresh keeps the present
// view, while a new connection gets empty slots and is still marked ready.
void Ravomatic::ShowVersions(const kvcontrol::Versions& v, bool newConnection) {
  if (!v.Ok()) {
    m_log.ApiError(v.rc, kvpage::kContextGeneric);
    if (!newConnection) return;  // the rack view stays this connection's
    ShowNoCards();
  } else {
    const BatteryVersionInfo& info = v.info;
    ShowSystemInfo(info.system);
    // Takes exactly 11 bytes of the field, so the text need not end in a zero byte.
    const auto version = [](const char* field) { return QString::fromLatin1(field, 11); };
    ui.label_systemVersion->setText(QStringLiteral("系统版本：") + version(info.systemVersion));
    ui.label_keyBoardSoftWareVersion->setText(QStringLiteral("主板版本：") + version(info.mainBoardVersion));
    ui.label_qtVersion->setText(QStringLiteral("软件版本：") + version(info.softwareVersion));
    ShowCardTable(info);
    RebuildSlotWidgets(info);
  }
  // A refresh stops here, so the user stays on the page that is open.
  if (!newConnection) return;
  m_viewReady = true;
  ui.stackedWidget_information->setCurrentIndex(0);
}

void Ravomatic::ShowRackView(const kvcontrol::RackView& view) {
  if (!view.read) return;
  // The status goes into widgets that RebuildSlotWidgets has made; a slot without one is passed
  // over.
  ShowCardStatus(view.status);
  RefreshResisFileNames(view.tables);
}

// A rack whose card list could not be read shows none: what the view showed
// is the previous connection's rack, which would pass for this one.
void Ravomatic::ShowNoCards() {
  BatteryVersionInfo empty;
  for (int i = 0; i < kvrack::kSlots; ++i) {
    // RebuildSlotWidgets places an entry by its slot byte. Entries with the same number would
    // replace one another and leave the other slots without a widget.
    empty.slot[i].slot = static_cast<uint8_t>(i);
    empty.slot[i].cardType = KV_CARD_NONE;
  }
  ui.label_systemVersion->setText(QStringLiteral("系统版本："));
  ui.label_keyBoardSoftWareVersion->setText(QStringLiteral("主板版本："));
  ui.label_qtVersion->setText(QStringLiteral("软件版本："));
  ShowCardTable(empty);
  RebuildSlotWidgets(empty);
  m_log(QStringLiteral("未能读取板卡列表，各插槽按无板卡显示"));
}

// Drops the old widgets, then builds new ones from the entries. Card types and widgets are set
// together, since the check boxes follow the types and the status functions the widgets.
void Ravomatic::RebuildSlotWidgets(const BatteryVersionInfo& info) {
  for (int i = 0; i < kvrack::kSlots; ++i) RemoveSlotWidget(i);
  // Slots no entry names hold nothing known.
  for (uint8_t& type : m_cardTypes) type = 0;

  auto* grid = qobject_cast<QGridLayout*>(ui.stackedWidget_informationPage->layout());
  // The first channel number of the next power widget. Each takes two, in entry order, so three
  // power cards start at 1, 3 and 5; the other kinds do not move it on.
  int channelNumber = 1;
  for (const SlotCardVersion& entry : info.slot) {
    // The rack's slot byte places the entry; it names one of eight slots at most.
    const int index = entry.slot;
    if (index >= kvrack::kSlots) continue;
    // Stored before the lookup, so the type is kept even for a code that gets no widget.
    m_cardTypes[index] = entry.cardType;
    RemoveSlotWidget(index);  // a repeated slot replaces the earlier entry
    const CardKind* kind = FindCardKind(entry.cardType);
    if (!kind) continue;
    const int slot = index + 1;
    SlotCardData data;
    data.slotNumber = slot;
    data.cardType = entry.cardType;
    QWidget* w = nullptr;
    switch (kind->kind) {
      case SlotKind::Power:
        w = new PowerWidget(channelNumber, slot, data);
        channelNumber += 2;
        break;
      case SlotKind::Load: {
        ProgramLoadStatus status;
        status.slotNumber = static_cast<uint32_t>(slot);
        status.cardType = entry.cardType;
        w = new ProgramLoadWidget(slot, channelNumber, status);
        break;
      }
      case SlotKind::Resistance:
        w = new ResistanceWidget(slot, data);
        break;
      case SlotKind::Relay:
        w = new RelayWidget(slot, data);
        break;
      case SlotKind::Signal:
        w = new DigitalIOWidget(slot, data);
        break;
      case SlotKind::None:
        w = new NoneWidget(slot, data);
        break;
    }
    m_slotWidgets[index] = w;
    w->setMaximumWidth(kSlotWidgetWidth);
    w->hide();  // until its turn comes (ShowNextSlotWidget)
    // The column follows the slot, not the place in the list, so the entries may come in any
    // order.
    grid->addWidget(w, 1, index);
    m_typeLabels[index]->setText(QString::fromUtf8(kind->label));
  }
  // Has to follow the loop: it reads the card types of all slots.
  UpdateSlotCheckBoxes();
  QTimer::singleShot(kSlotRevealMs, this, [this] { ShowNextSlotWidget(); });
}

// The slot widgets come on screen one per turn of the event loop: a
// widget's first showing (the polish of its style sheets, the layout, its
// first paint) takes a few milliseconds, and all eight in one turn held the
// window. Until then a widget takes what the card status and the poll give
// it as a shown one does. (A timer, not a queued call: queued calls posted
// while the loop delivers its queue are delivered in the same turn.)
void Ravomatic::ShowNextSlotWidget() {
  // Scans from the start each time, so a rebuild between two turns does no harm. isHidden() is
  // false after show() even while the page itself is not on screen; isVisible() would stay false
  // there, and the timer would come back to the same widget without end.
  for (QWidget* w : m_slotWidgets)
    if (w && w->isHidden()) {
      w->show();
      QTimer::singleShot(kSlotRevealMs, this, [this] { ShowNextSlotWidget(); });
      return;
    }
}

// Makes each row selectable only where the slot holds a fitting card. The boxes are used without a
// null test, so the form must have all of them under these names.
void Ravomatic::UpdateSlotCheckBoxes() {
  const QList<QCheckBox*> totalVol = CheckBoxRow(QStringLiteral("checkBox_TotalVolSlot"), kvrack::kSlots);
  const QList<QCheckBox*> balance = CheckBoxRow(QStringLiteral("checkBox_balanceSlot"), kvrack::kSlots);
  const QList<QCheckBox*> resistance = CheckBoxRow(QStringLiteral("checkBox_resisSlot"), kvrack::kSlots);
  const QList<QCheckBox*> relay = CheckBoxRow(QStringLiteral("checkBox_relaySlot"), kvrack::kSlots);
  for (int i = 0; i < kvrack::kSlots; ++i) {
    const uint8_t type = m_cardTypes[i];
    totalVol[i]->setEnabled(type == KV_CARD_TOTAL_VOLTAGE);
    const bool power = type == KV_CARD_POWER || type == KV_CARD_ACTIVE_BALANCE;
    // BalanceSlotMask and SelectedBalanceSlots count ticks without looking at the enabled state,
    // so a tick left on a disabled box would still select the slot.
    if (!power) balance[i]->setChecked(false);
    balance[i]->setEnabled(power);
    // Not checkable reads as unchecked.
    resistance[i]->setCheckable(type == KV_CARD_RESISTANCE);
    resistance[i]->setEnabled(type == KV_CARD_RESISTANCE);
    relay[i]->setCheckable(type == KV_CARD_RELAY);
    relay[i]->setEnabled(type == KV_CARD_RELAY);
  }
}

// ---- Selections of the power and active-balance page -------------------------

uint8_t Ravomatic::BalanceSlotMask() const {
  // One bit per slot: slots 1 and 4 ticked give 1 | 8 = 9.
  return static_cast<uint8_t>(TickedMask(QStringLiteral("checkBox_balanceSlot"), kvrack::kSlots));
}

uint8_t Ravomatic::BalanceChannelMask() const {
  return static_cast<uint8_t>(TickedMask(QStringLiteral("checkBox_balanceChannel"), 2));
}

QList<int> Ravomatic::SelectedBalanceChannels() const {
  return TickedNumbers(QStringLiteral("checkBox_balanceChannel"), 2);
}

QList<int> Ravomatic::SelectedBalanceSlots() const {
  return TickedNumbers(QStringLiteral("checkBox_balanceSlot"), kvrack::kSlots);
}

void Ravomatic::SetPowerSlotsEnabled(bool enable) {
  const QList<QCheckBox*> balance = CheckBoxRow(QStringLiteral("checkBox_balanceSlot"), kvrack::kSlots);
  for (int i = 0; i < kvrack::kSlots; ++i) {
    // Active-balance cards share these boxes but are left alone here.
    if (m_cardTypes[i] != KV_CARD_POWER) continue;
    if (!enable) balance[i]->setChecked(false);
    balance[i]->setEnabled(enable);
  }
}

// ---- Card status -------------------------------------------------------------

void Ravomatic::Slot_UpgradeCardInformation() { RefreshCardStatus(); }

void Ravomatic::RefreshCardStatus() {
  m_ops.Start(
      nullptr, [this] { return std::make_optional(m_link.Handle()); },
      [](const kvpage::LinkHandle& handle) { return kvcontrol::ReadCardStatus(handle); },
      [this](const kvcontrol::CardStatus& s) { ShowCardStatus(s); });
}

// In the order read: power cards, resistance cards, relay cards.
void Ravomatic::ShowCardStatus(const kvcontrol::CardStatus& s) {
  // A part that was not read leaves its widgets as they are. One that was read may still carry a
  // failure, which its own function logs.
  if (s.powerRead) RefreshPowerCardStatus(s.power);
  if (s.resistanceRead) RefreshResistanceStatus(s.resistance);
  if (s.relaysRead) RefreshRelayStatus(s.relays);
}

void Ravomatic::RefreshPowerCardStatus(const kvrack::PowerStatus& s) {
  // Any line here stands for a failed read; it is logged and no widget is touched.
  const QStringList failure = kvpage::PowerStatusLines(s);
  if (!failure.isEmpty()) return m_log(failure);
  for (const kvrack::PowerChannelStatus& c : s.channels) {
    QWidget* w = m_slotWidgets[c.slot];
    // The status may name a slot that has no widget or one of another kind. Such a channel is
    // skipped and the rest go on.
    if (!w || w->objectName() != QLatin1String("PowerWidget")) continue;
    auto* power = qobject_cast<PowerWidget*>(w);
    if (!power) break;
    PowerCardConfig config;
    config.enabled = c.enabled;
    // Inverted: a channel reported with on == 0 gets offFlag 1.
    config.offFlag = c.on == 0 ? 1 : 0;
    config.mode = c.mode;
    const auto v = [&c](int i) -> double { return c.values[static_cast<std::size_t>(i)]; };
    // Only the values of the reported mode are filled in; the others keep the defaults of
    // PowerCardConfig. An unlisted mode fills none, yet is still passed to the widget.
    switch (c.mode) {
      case KV_MODE_SOURCE:
        config.sourceVoltage = v(KV_MV_SOURCE_VOLTAGE);
        config.sourceVoltageLimit = v(KV_MV_SOURCE_MAX_VOLTAGE);
        config.sourceCurrentLimit = v(KV_MV_SOURCE_MAX_CURRENT);
        break;
      case KV_MODE_CC:
        // A reported 125 becomes 12.5 mA.
        config.ccCurrent = v(KV_MV_SINK_CC) / 10.0;  // 0.1 mA
        break;
      case KV_MODE_CR:
        config.crResistance = v(KV_MV_SINK_CR);
        break;
      case KV_MODE_CP:
        config.cpPower = v(KV_MV_SINK_CP);
        break;
      case KV_MODE_CV:
        config.cvVoltage = v(KV_MV_CV);
        break;
      case KV_MODE_BALANCE:
        // Balance mode reads the same value index as CV but has a field of its own.
        config.blVoltage = v(KV_MV_CV);
        break;
      default:
        break;
    }
    // Channels count from 0 in the status and from 1 in the widget.
    power->UpdateMode(c.channel + 1, config, static_cast<ChannelMode>(c.mode));
  }
}

void Ravomatic::RefreshResistanceStatus(const kvrack::ResistanceStatus& s) {
  const QStringList failure = kvpage::ResistanceStatusLines(s);
  if (!failure.isEmpty()) return m_log(failure);
  for (const kvrack::ResistanceChannelState& c : s.channels) {
    QWidget* w = m_slotWidgets[c.slot];
    if (!w || w->objectName() != QLatin1String("ResistanceWidget")) continue;
    auto* widget = qobject_cast<ResistanceWidget*>(w);
    if (!widget) return;
    const QString text = kvpage::ResistanceStateText(c.mode, c.value);
    // An empty text leaves what the channel shows.
    if (!text.isEmpty()) widget->SetChannelText(c.channel + 1, text);
  }
}

void Ravomatic::RefreshRelayStatus(const kvcontrol::RelayStates& s) {
  // Only a negative rc is a failure here; zero and positive values go on to the items.
  if (s.rc < 0) {
    m_log(QStringLiteral("获取继电器卡信息失败"));
    return m_log.ApiError(s.rc, kvpage::kContextGeneric);
  }
  for (const RelaySlotStatus& state : s.items) {
    QWidget* w = m_slotWidgets[state.slot];
    if (!w || w->objectName() != QLatin1String("Relay")) continue;
    auto* widget = qobject_cast<RelayWidget*>(w);
    if (!widget) return;
    for (int k = 1; k <= kRelayCount; ++k) widget->SetRelayState(k, state.relay[k - 1] != 0);
  }
}

void Ravomatic::RefreshResisFileNames(const kvrack::TableNames& t) {
  if (t.rc < 0) {
    m_log(QStringLiteral("获取电阻卡文件信息失败"));
    return m_log.ApiError(t.rc, kvpage::kContextGeneric);
  }
  // Cleared only after the read has proved good, so a failure keeps the old list. The refill makes
  // the first name current, whichever was chosen before.
  ui.comboBox_resisFile->clear();
  for (std::size_t i = 0; i < t.fields.size(); ++i) ui.comboBox_resisFile->addItem(QString::fromStdString(t.Name(i)));
}
