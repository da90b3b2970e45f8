/*
 * Gives the records their starting contents and turns mode values into names.
 */
#include "SlotRecords.h"

CardInfo::CardInfo() {
  // Registered once, before the first sample can be queued to a widget.
  static const int id = qRegisterMetaType<CardInfo>("CardInfo");
  Q_UNUSED(id);
}

QString ChannelModeName(ChannelMode mode) {
  switch (mode) {
    case ChannelModeSource: return QStringLiteral("Source");
    case ChannelModeCC: return QStringLiteral("CC");
    case ChannelModeCR: return QStringLiteral("CR");
    case ChannelModeCP: return QStringLiteral("CP");
    case ChannelModeCV: return QStringLiteral("CV");
    case ChannelModeBL: return QStringLiteral("BL");
    // Takes ChannelModeDis as well as bytes that match no enumerator.
    default: return QStringLiteral("DIS");
  }
}

// Two default configs mean both channels start off and disabled, and the sixteen texts start
// empty.
SlotCardData::SlotCardData() : stateBytes(32, 0), channelConfigs(2) {
  for (int key = 0; key < 16; ++key) channelTexts.insert(key, QString());
}
