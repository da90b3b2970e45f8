#ifndef KVDEVICE_ANALOG_H
#define KVDEVICE_ANALOG_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"
#include "digital.h" /* SlotResult */

#pragma pack(push, 1)

/* Item of the total-voltage (mV) and total-voltage switch (1/0) settings. */
typedef struct AnalySlotValue {
  uint8_t slot;
  uint16_t value;
#ifdef __cplusplus
  AnalySlotValue() : slot(0), value(0) {}
#endif
} AnalySlotValue;

/* One analog channel: enable flag and value (mV for voltage channels). */
typedef struct AnalyChannelItem {
  uint8_t enable; /* 1 on, 0 off */
  uint16_t value;
#ifdef __cplusplus
  AnalyChannelItem() : enable(0), value(0) {}
#endif
} AnalyChannelItem;

/* Number of analog channels: voltage 1..10, constant current 1, 2, constant
 * voltage 1, in this order. */
#define KV_ANALY_CHANNELS 13

/* Channel configuration of one analog card. */
typedef struct AnalyCardConfig {
  uint8_t slot;
  AnalyChannelItem channels[KV_ANALY_CHANNELS];
#ifdef __cplusplus
  AnalyCardConfig() : slot(0) {}
#endif
} AnalyCardConfig;

typedef struct AnalySwitchPair {
  uint8_t channel; /* 1..10 */
  uint8_t on;      /* 1 on, 0 off */
#ifdef __cplusplus
  AnalySwitchPair() : channel(0), on(0) {}
#endif
} AnalySwitchPair;

/* Voltage-channel switches of one analog card; the first count pairs are
 * used (at most 10). */
typedef struct AnalyChannelSwitch {
  uint8_t slot;
  uint8_t count;
  AnalySwitchPair pairs[10];
#ifdef __cplusplus
  AnalyChannelSwitch() : slot(0), count(0) {}
#endif
} AnalyChannelSwitch;

/* Read-back values of one analog card in channel order. */
typedef struct AnalyInputInfo {
  uint8_t slot; /* 0-based */
  int32_t values[KV_ANALY_CHANNELS];
#ifdef __cplusplus
  /* Element by element: a value-initialised array member would be zeroed
   * through aligned stores, which this packed record cannot take. */
  AnalyInputInfo() : slot(0) {
    for (int i = 0; i < KV_ANALY_CHANNELS; ++i) values[i] = 0;
  }
#endif
} AnalyInputInfo;

/* Calibration of one channel: type 1 analog voltage 12 V, 2 constant voltage
 * 100 mV, 3 constant current 200 mA, 4 constant current -200 mA. */
typedef struct AnalyCardKBValue {
  uint8_t slot;
  int32_t channel; /* 1-based */
  int32_t type;
  float k;
  float b;
#ifdef __cplusplus
  AnalyCardKBValue() : slot(0), channel(0), type(0), k(0.0f), b(0.0f) {}
#endif
} AnalyCardKBValue;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(AnalySlotValue) == 3, "AnalySlotValue is 3 bytes");
static_assert(sizeof(AnalyChannelItem) == 3, "AnalyChannelItem is 3 bytes");
static_assert(sizeof(AnalyCardConfig) == 40, "AnalyCardConfig is 40 bytes");
static_assert(sizeof(AnalySwitchPair) == 2, "AnalySwitchPair is 2 bytes");
static_assert(sizeof(AnalyChannelSwitch) == 22, "AnalyChannelSwitch is 22 bytes");
static_assert(sizeof(AnalyInputInfo) == 53, "AnalyInputInfo is 53 bytes");
static_assert(sizeof(AnalyCardKBValue) == 17, "AnalyCardKBValue is 17 bytes");
#endif

/* The four settings take n items (0..8) and fill out with one result per
 * slot that answered (room for n). They return the number of results, -1,
 * -2, or -4 for n outside 0..8 (and a switch count above 10). */
KV_EXPORT int SetAnalyTotalVoltage(int n, const AnalySlotValue* items, SlotResult* out,
                                   unsigned int socket);
KV_EXPORT int SetAnalyVoltageSwitch(int n, const AnalySlotValue* items, SlotResult* out,
                                    unsigned int socket);
KV_EXPORT int SetAnalyChannelFarmatConfig(int n, const AnalyCardConfig* items, SlotResult* out,
                                          unsigned int socket);
KV_EXPORT int SetAnalyChannelSwitch(int n, const AnalyChannelSwitch* items, SlotResult* out,
                                    unsigned int socket);
/* Configuration read (0x2C); out has room for 8. Records, -1, -2, -3. */
KV_EXPORT int QueryAnalyConfigStatus(AnalyCardConfig* out, unsigned int socket);
/* Input read-back (0x1F); out has room for 8. Items, -1, -2, or -3 when no
 * reply with records came in time (never 0 for a missing reply). */
KV_EXPORT int ReadAnalyCardInputInfo(AnalyInputInfo* out, unsigned int socket);
/* Calibration values (0x70): the rack's result byte, -1, -2, -3. */
KV_EXPORT int SetAnalyCardKBValue(const AnalyCardKBValue* item, unsigned int socket);

#endif /* KVDEVICE_ANALOG_H */
