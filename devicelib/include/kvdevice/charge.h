#ifndef KVDEVICE_CHARGE_H
#define KVDEVICE_CHARGE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"
#include "digital.h" /* SlotResult */

#pragma pack(push, 1)

/* Charge-signal card configuration. Resistances: 0 short circuit, 1 open
 * circuit, otherwise ohm; each applied only when its enable byte is 1. */
typedef struct ChargeCardFormat {
  uint8_t slot; /* 0..7 */
  uint8_t cpDutyEnable;
  uint8_t cpDuty; /* percent */
  uint8_t ccRcEnable;
  uint16_t ccRc;
  uint8_t ccR4Enable;
  uint16_t ccR4;
  uint8_t cc2R3Enable;
  uint16_t cc2R3;
#ifdef __cplusplus
  ChargeCardFormat()
      : slot(0), cpDutyEnable(0), cpDuty(0), ccRcEnable(0), ccRc(0), ccR4Enable(0), ccR4(0),
        cc2R3Enable(0), cc2R3(0) {}
#endif
} ChargeCardFormat;

/* One voltage read back from a charge-signal card. */
typedef struct ChargeVoltageInfo {
  uint8_t slot;
  uint32_t voltage;
#ifdef __cplusplus
  ChargeVoltageInfo() : slot(0), voltage(0) {}
#endif
} ChargeVoltageInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ChargeCardFormat) == 12, "ChargeCardFormat is 12 bytes");
static_assert(sizeof(ChargeVoltageInfo) == 5, "ChargeVoltageInfo is 5 bytes");
#endif

/* Configuration (0x2D) of n cards (0..8): results received, -1, -2, -4. */
KV_EXPORT int SetChargeCardFarmat(int n, const ChargeCardFormat* items, SlotResult* out,
                                  unsigned int socket);
/* Voltage read-back switch (0x1D), on 1 open / 0 close; the rack's result
 * byte to *out. 0, -1, -2, -3. */
KV_EXPORT int SetChargeCardQueryVoltageSwitch(unsigned char on, int* out, unsigned int socket);
/* Voltage read-back (0x2E); out has room for 8. Items, -1, -2, -3. */
KV_EXPORT int QueryChargeCardVoltageInfo(ChargeVoltageInfo* out, unsigned int socket);
/* Configuration read (0x2F); out has room for 8. Records, -1, -2, -3. */
KV_EXPORT int QueryChargeCardConfigFarmatInfo(ChargeCardFormat* out, unsigned int socket);

#endif /* KVDEVICE_CHARGE_H */
