// Relay cards: the relay states the rack reports.
#include "ApiErrorText.h"
#include "Ravomatic.h"
#include "RelayWidget.h"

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
