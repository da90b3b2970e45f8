// Relay cards: switching relays, and the relay states the rack reports.
#include <QPushButton>

#include "pages/common/ApiErrorText.h"
#include "Ravomatic.h"
#include "widgets/RelayWidget.h"

namespace {
constexpr int kSlotCount = 8;
constexpr int kRelayCount = 32;
}  // namespace

void Ravomatic::RefreshRelayStatus() {
  if (!IsSocketConnect(m_handle)) return;
  RelaySlotStatus states[kSlotCount];
  const int n = GetRelayStatusInfo(states, m_handle);
  if (n < 0) {
    AppendLog(QStringLiteral("获取继电器卡信息失败"));
    ShowApiError(n, kvpage::kContextGeneric);
    return;
  }
  for (int i = 0; i < qMin(n, kSlotCount); ++i) {
    const RelaySlotStatus& state = states[i];
    if (state.slot >= kSlotCount) continue;
    QWidget* w = m_slotWidgets[state.slot];
    if (!w || w->objectName() != QLatin1String("Relay")) continue;
    auto* widget = qobject_cast<RelayWidget*>(w);
    if (!widget) return;
    for (int k = 1; k <= kRelayCount; ++k) widget->SetRelayState(k, state.relay[k - 1] != 0);
  }
}

uint8_t Ravomatic::RelaySlotMask() const {
  return static_cast<uint8_t>(TickedMask(QStringLiteral("checkBox_relaySlot"), kSlotCount));
}

QList<int> Ravomatic::SelectedRelays() const {
  return TickedNumbers(QStringLiteral("checkBox_relayChannel"), kRelayCount);
}

void Ravomatic::Slot_RelaySlotSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_relaySlot"), kSlotCount, checked);
}

void Ravomatic::Slot_RelayChannelSelectAll(bool checked) {
  TickEnabledBoxes(QStringLiteral("checkBox_relayChannel"), kRelayCount, checked);
}

void Ravomatic::Slot_RelayConfig() {
  SenderButtonLock lock(qobject_cast<QPushButton*>(sender()), false);
  const uint8_t mask = RelaySlotMask();
  const QList<int> relays = SelectedRelays();
  if (mask == 0 || relays.isEmpty()) {
    ShowApiError(-4, kvpage::kContextGeneric);
    return;
  }
  AppendLog(QStringLiteral("发送继电器卡配置命令"));
  const int state = ui.comboBox_relayStatus->currentIndex() != 0 ? 1 : 0;
  if (relays.size() == kRelayCount) {
    const int rc = SetRelayCardFormat(mask, KV_RELAY_ALL, state, m_handle);
    if (rc != 0) {
      AppendLog(QStringLiteral("继电器卡配置失败"));
      ShowApiError(rc, kvpage::kContextGeneric);
      return;
    }
    RefreshCardStatus();
    return;
  }
  for (int relay : relays) {
    const int rc = SetRelayCardFormat(mask, relay, state, m_handle);
    if (rc != 0) {
      AppendLog(QStringLiteral("继电器卡第%1号通道配置失败").arg(relay));
      ShowApiError(rc, kvpage::kContextGeneric);
      return;
    }
  }
  RefreshCardStatus();
}
