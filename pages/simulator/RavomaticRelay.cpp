// Relay cards: switching relays, and the relay states the rack reports.
#include <QPushButton>

#include "Ravomatic.h"
#include "pages/common/ApiErrorText.h"

namespace {
// Turns the ticked slot and relay boxes into one setting and hands it to m_ops as three steps:
// read the page, send, report. The sending step works from the copied setting alone, so a box
// changed in the meantime does not alter a request. Slots travel as a bit mask, relays as a list
// of numbers.
constexpr int kRelayCount = 32;
}  // namespace

uint8_t Ravomatic::RelaySlotMask() const {
  return static_cast<uint8_t>(TickedMask(QStringLiteral("checkBox_relaySlot"), kvrack::kSlots));
}

QList<int> Ravomatic::SelectedRelays() const {
  return TickedNumbers(QStringLiteral("checkBox_relayChannel"), kRelayCount);
}

void Ravomatic::Slot_RelaySlotSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_relaySlot"), kvrack::kSlots, checked);
}

void Ravomatic::Slot_RelayChannelSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_relayChannel"), kRelayCount, checked);
}

void Ravomatic::Slot_RelayConfig() {
  m_ops.Start(
      sender(),
      [this]() -> std::optional<kvcontrol::RelaySetting> {
        kvcontrol::RelaySetting s;
        s.handle = m_link.Handle();
        s.slotMask = RelaySlotMask();
        const QList<int> relays = SelectedRelays();
        // Both halves are needed: an empty slot mask or relay list ends the run before the command
        // is logged or sent.
        if (s.slotMask == 0 || relays.isEmpty()) return m_log.Refuse(SelectionProblem(s.slotMask != 0, !relays.isEmpty()));
        m_log(QStringLiteral("发送继电器卡配置命令"));
        s.state = ui.comboBox_relayStatus->currentIndex() != 0 ? 1 : 0;
        // All 32 relays go as one request for every relay of the cards.
        if (relays.size() == kRelayCount) s.relays = {KV_RELAY_ALL};
        else s.relays.assign(relays.begin(), relays.end());
        return s;
      },
      [](const kvcontrol::RelaySetting& s) { return kvcontrol::SetRelays(s); },
      [this](const kvcontrol::RelayOutcome& o) {
        // With a status read, the card status is the whole report. Otherwise failedRelay tells the
        // combined request, KV_RELAY_ALL, from a single relay's number.
        if (o.statusRead) return ShowCardStatus(o.status);
        if (o.failedRelay == KV_RELAY_ALL) m_log(QStringLiteral("继电器卡配置失败"));
        else m_log(QStringLiteral("继电器卡第%1号通道配置失败").arg(o.failedRelay));
        m_log.ApiError(o.rc, kvpage::kContextGeneric);
      });
}
