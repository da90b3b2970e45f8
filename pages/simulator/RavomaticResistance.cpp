// Resistance cards: the channel states and table-file names the rack keeps.
#include "ApiErrorText.h"
#include "Ravomatic.h"
#include "ResistanceWidget.h"

namespace {
constexpr int kSlotCount = 8;
constexpr int kMaxFileNames = 10;
}  // namespace

void Ravomatic::RefreshResistanceStatus() {
  if (!IsSocketConnect(m_handle)) return;
  ResistanceSlotStatus states[kSlotCount];
  const int rc = GetResistanceStatusInfo(states, m_handle);
  if (rc != 0) {
    AppendLog(QStringLiteral("获取电阻板信息失败"));
    ShowApiError(rc, kvpage::kContextGeneric);
    return;
  }
  for (const ResistanceSlotStatus& state : states) {
    // The slot byte comes from the rack: it must name one of the eight slots.
    if (!state.valid || state.slot >= kSlotCount) continue;
    QWidget* w = m_slotWidgets[state.slot];
    if (!w || w->objectName() != QLatin1String("ResistanceWidget")) continue;
    auto* widget = qobject_cast<ResistanceWidget*>(w);
    if (!widget) return;
    for (const ResistanceChannelInfo& item : state.channels) {
      QString text;
      switch (item.mode) {
        case 1:
          text = QStringLiteral("短路");
          break;
        case 2:
          text = QStringLiteral("开路");
          break;
        case 3:
          text = QString::number(item.value) + QStringLiteral("Ω");
          break;
        case 4:
          text = QString::number(item.value) + QStringLiteral("℃");
          break;
        default:
          continue;
      }
      widget->SetChannelText(item.channel + 1, text);  // rows outside 1..8 change nothing
    }
  }
}

void Ravomatic::RefreshResisFileNames() {
  char names[kMaxFileNames * KV_RESIS_FILE_NAME_SIZE] = {};
  const int n = GetResisConfigFileName(names, m_handle);
  if (n < 0) {
    AppendLog(QStringLiteral("获取电阻卡文件信息失败"));
    ShowApiError(n, kvpage::kContextGeneric);
    return;
  }
  ui.comboBox_resisFile->clear();
  for (int i = 0; i < qMin(n, kMaxFileNames); ++i) {
    const char* field = names + i * KV_RESIS_FILE_NAME_SIZE;
    ui.comboBox_resisFile->addItem(QString::fromUtf8(field, int(qstrnlen(field, KV_RESIS_FILE_NAME_SIZE))));
  }
}
