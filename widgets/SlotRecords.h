#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <cstdint>

#include <kvdevice.h>

// Value records that travel between the control page and the slot widgets.
// Every field starts with a defined value, including the ones nobody sets.

// One monitoring sample of one power-card channel.
struct CardInfo {
  CardInfo();  // also makes sure the type can cross queued connections

  int32_t present = 0;     // presence byte of the monitor element; carried only
  int32_t reserved0 = 0;
  int32_t channel = 0;     // 1 or 2; 0: the element holds no such channel
  float reserved1 = 0;
  float voltage = 0;       // 0.1 mV
  float reserved2 = 0;
  float sourceCurrent = 0; // 0.1 uA, source operation
  float sinkCurrent = 0;   // 0.1 uA, load operation
  uint8_t reserved3 = 0;
  uint8_t reserved4 = 0;
};
Q_DECLARE_METATYPE(CardInfo)

// Mode byte of a power-card channel (the library's KV_MODE_* codes). The
// fixed underlying type keeps any byte the rack sends a valid value; unknown
// ones read as "DIS".
enum ChannelMode : uint32_t {
  ChannelModeDis = KV_MODE_NONE,
  ChannelModeSource = KV_MODE_SOURCE,
  ChannelModeCC = KV_MODE_CC,
  ChannelModeCR = KV_MODE_CR,
  ChannelModeCP = KV_MODE_CP,
  ChannelModeCV = KV_MODE_CV,
  ChannelModeBL = KV_MODE_BALANCE,
};
Q_DECLARE_METATYPE(ChannelMode)

// "DIS", "Source", "CC", "CR", "CP", "CV", "BL"; "DIS" for anything else.
QString ChannelModeName(ChannelMode mode);

// Configured state of one power-card channel; only the value of its mode is
// meaningful, the others keep their defaults.
struct PowerCardConfig {
  double ccCurrent = 0;      // mA
  double crResistance = 0;   // ohm
  double cpPower = 0;        // mW
  float blVoltage = 0;       // mV
  uint32_t reserved0 = 0;
  float cvVoltage = 0;       // mV
  uint32_t reserved1 = 0;
  // Source settings.
  double sourceVoltage = 0;         // mV
  double sourceCurrentLimit = 3000; // mA, carried only
  double sourceVoltageLimit = 5500; // mV, carried only
  int32_t threshold = 0;
  uint8_t enabled = 0;  // 1: channel enabled
  uint32_t offFlag = 1; // 1: output off, 0: on
  uint32_t mode = 0;    // ChannelMode value
  uint8_t reserved2 = 0;
};
Q_DECLARE_METATYPE(PowerCardConfig)

// What the rack view hands to a slot widget's constructor.
struct SlotCardData {
  SlotCardData();

  QVector<uint8_t> stateBytes;  // 32 bytes, read by no widget
  int32_t stateSpare = 0;
  QMap<int, QString> channelTexts;  // 0-based channel -> text, keys 0..15
  int32_t textSpare = 0;
  QVector<PowerCardConfig> channelConfigs;  // [0] channel 1, [1] channel 2
  int32_t slotNumber = 0;  // 1..8
  int32_t cardType = 0;
};

// Channel state of a programmable-load card.
struct ProgramLoadStatus {
  uint8_t enabled = 0;
  uint32_t offFlag = 1;
  uint32_t slotNumber = 0;
  uint32_t cardType = 0;
};
