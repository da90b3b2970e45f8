// Relay cards: switching relays, and the relay states the rack reports.
#include <QPushButton>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"
#include "widgets/RelayWidget.h"

namespace {
constexpr int kRelayCount = 32;
}  // namespace

struct Ravomatic::RelayStatusRead {
  bool connected = false;
  int count = 0;
  RelaySlotStatus states[kvrack::kSlots];
};

void Ravomatic::RefreshRelayStatus(std::function<void()> then) {
  ReadForView(
      [handle = m_handle] {
        RelayStatusRead r;
        r.connected = IsSocketConnect(handle);
        if (r.connected) r.count = GetRelayStatusInfo(r.states, handle);
        return r;
      },
      [this](const RelayStatusRead& r) { ShowRelayStatus(r); }, std::move(then));
}

void Ravomatic::ShowRelayStatus(const RelayStatusRead& r) {
  if (!r.connected) return;
  if (r.count < 0) {
    AppendLog(QStringLiteral("获取继电器卡信息失败"));
    ShowApiError(r.count, kvpage::kContextGeneric);
    return;
  }
  for (int i = 0; i < qMin(r.count, kvrack::kSlots); ++i) {
    const RelaySlotStatus& state = r.states[i];
    if (state.slot >= kvrack::kSlots) continue;
    QWidget* w = m_slotWidgets[state.slot];
    if (!w || w->objectName() != QLatin1String("Relay")) continue;
    auto* widget = qobject_cast<RelayWidget*>(w);
    if (!widget) return;
    for (int k = 1; k <= kRelayCount; ++k) widget->SetRelayState(k, state.relay[k - 1] != 0);
  }
}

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

namespace {
// The relays' requests: the first one that failed (0: none) and its result.
struct RelayAnswer {
  int failedRelay = 0;
  int rc = 0;
};
}  // namespace

void Ravomatic::Slot_RelayConfig() {
  Operate([this] {
    const uint8_t mask = RelaySlotMask();
    const QList<int> relays = SelectedRelays();
    if (mask == 0 || relays.isEmpty()) {
      RefuseInput(SelectionProblem(mask != 0, !relays.isEmpty()));
      return EndOperation();
    }
    AppendLog(QStringLiteral("发送继电器卡配置命令"));
    const int state = ui.comboBox_relayStatus->currentIndex() != 0 ? 1 : 0;
    // All 32 relays go as one request for every relay of the cards.
    const QList<int> requests = relays.size() == kRelayCount ? QList<int>{KV_RELAY_ALL} : relays;
    m_ops.Run(
        [handle = m_handle, mask, state, requests] {
          RelayAnswer a;
          for (int relay : requests) {
            a.rc = SetRelayCardFormat(mask, relay, state, handle);
            if (a.rc != 0) {
              a.failedRelay = relay;
              break;
            }
          }
          return a;
        },
        [this](const RelayAnswer& a) {
          if (a.failedRelay == 0) return RefreshCardStatus(EndThen());
          if (a.failedRelay == KV_RELAY_ALL) AppendLog(QStringLiteral("继电器卡配置失败"));
          else AppendLog(QStringLiteral("继电器卡第%1号通道配置失败").arg(a.failedRelay));
          ShowApiError(a.rc, kvpage::kContextGeneric);
          EndOperation();
        });
  });
}
