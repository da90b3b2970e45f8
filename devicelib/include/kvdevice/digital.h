#ifndef KVDEVICE_DIGITAL_H
#define KVDEVICE_DIGITAL_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#pragma pack(push, 1)

/* Per-slot result item of the list replies (digital, analog, charge-signal
 * cards): the slot as the rack reports it and the rack's result (0 = done). */
typedef struct SlotResult {
  uint8_t slot;
  uint32_t result;
#ifdef __cplusplus
  SlotResult() : slot(0), result(0) {}
#endif
} SlotResult;

/* One output channel of a digital IO card. */
typedef struct DigitChannelFormat {
  uint8_t channel;    /* output channel 1..8 */
  uint32_t voltage;   /* mV */
  uint32_t frequency; /* Hz */
  uint16_t duty;      /* duty cycle */
#ifdef __cplusplus
  DigitChannelFormat() : channel(0), voltage(0), frequency(0), duty(0) {}
#endif
} DigitChannelFormat;

/* Output configuration of one digital IO card; the first count items are
 * valid (at most 8). */
typedef struct DigitCardFormat {
  uint8_t slot; /* 0-based */
  uint8_t count;
  DigitChannelFormat items[8];
#ifdef __cplusplus
  DigitCardFormat() : slot(0), count(0) {}
#endif
} DigitCardFormat;

/* One measured input of a digital IO card. */
typedef struct DigitInputInfo {
  uint32_t frequency; /* Hz */
  uint16_t duty;      /* duty cycle */
#ifdef __cplusplus
  DigitInputInfo() : frequency(0), duty(0) {}
#endif
} DigitInputInfo;

/* Input reading of one digital IO card, input 1 first. */
typedef struct DigitMonitorInfo {
  uint8_t slot; /* 0-based */
  DigitInputInfo inputs[8];
#ifdef __cplusplus
  DigitMonitorInfo() : slot(0) {}
#endif
} DigitMonitorInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SlotResult) == 5, "SlotResult is 5 bytes");
static_assert(sizeof(DigitChannelFormat) == 11, "DigitChannelFormat is 11 bytes");
static_assert(sizeof(DigitCardFormat) == 90, "DigitCardFormat is 90 bytes");
static_assert(sizeof(DigitInputInfo) == 6, "DigitInputInfo is 6 bytes");
static_assert(sizeof(DigitMonitorInfo) == 49, "DigitMonitorInfo is 49 bytes");
#endif

/* Output configuration (0x15): count records; out gets one result per slot
 * that answered (room for count, at most 8). Returns the number of results,
 * -1, -2, or -4 for a count outside 0..8 or a record count above 8. */
KV_EXPORT int SetDigitCardFarmat(int count, const DigitCardFormat* items, SlotResult* out,
                                 unsigned int socket);
/* Output configuration read (0x27); out has room for 8. Records, -1, -2, -3. */
KV_EXPORT int GetDigitCardFarmat(DigitCardFormat* out, unsigned int socket);
/* Input query switch (0x1C), on 1 open / 0 close; the rack's result byte goes
 * to *out. 0, -1, -2, -3. */
KV_EXPORT int SetDigitCardInputInfoQuerySwitch(unsigned char on, int* out, unsigned int socket);
/* Input monitor (0x16); out has room for 8. Items, -1, -2, -3. */
KV_EXPORT int GetDigitMonitor(DigitMonitorInfo* out, unsigned int socket);
/* Pin voltage (0xA0): point 1..8 DIN1..DIN8, 9..16 DOUT1..DOUT8; mV to *out.
 * 0, -1, -2, -3. */
KV_EXPORT int GetDigitVoltage(unsigned char slot, int point, int* out, unsigned int socket);

#endif /* KVDEVICE_DIGITAL_H */
