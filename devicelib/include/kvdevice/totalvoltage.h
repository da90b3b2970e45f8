#ifndef KVDEVICE_TOTALVOLTAGE_H
#define KVDEVICE_TOTALVOLTAGE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#pragma pack(push, 1)

/* Total-voltage card configuration; every field preset to -1. */
typedef struct ToltalVolConfig {
  int32_t slot;         /* 0..7 */
  int32_t totalVoltage; /* mV */
  int32_t ovp;          /* mV */
  int32_t ocp;          /* uA */
#ifdef __cplusplus
  ToltalVolConfig() : slot(-1), totalVoltage(-1), ovp(-1), ocp(-1) {}
#endif
} ToltalVolConfig;

/* Total-voltage card reading; every field preset to -1. state 0 = normal. */
typedef struct ToltalVolInfo {
  int32_t state;
  int32_t slot;
  int32_t voltage; /* mV */
  int32_t current; /* uA */
  int32_t vsense;  /* mV */
#ifdef __cplusplus
  ToltalVolInfo() : state(-1), slot(-1), voltage(-1), current(-1), vsense(-1) {}
#endif
} ToltalVolInfo;

/* Result of a configuration or switch; both preset to -1. result 0 = done. */
typedef struct ToltalVolResult {
  int32_t slot;
  int32_t result;
#ifdef __cplusplus
  ToltalVolResult() : slot(-1), result(-1) {}
#endif
} ToltalVolResult;

/* Output switch request. */
typedef struct ToltalVolSwitchParams {
  int32_t slot; /* preset -1 */
  uint8_t on;   /* 1 on, 0 off; preset 0 */
#ifdef __cplusplus
  ToltalVolSwitchParams() : slot(-1), on(0) {}
#endif
} ToltalVolSwitchParams;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ToltalVolConfig) == 16, "ToltalVolConfig is 16 bytes");
static_assert(sizeof(ToltalVolInfo) == 20, "ToltalVolInfo is 20 bytes");
static_assert(sizeof(ToltalVolResult) == 8, "ToltalVolResult is 8 bytes");
static_assert(sizeof(ToltalVolSwitchParams) == 5, "ToltalVolSwitchParams is 5 bytes");
#endif

/* Each: 0 with out filled, -1, -2, -3 (out untouched on errors). */
KV_EXPORT int SetToltalVolConfig(const ToltalVolConfig* config, ToltalVolResult* out,
                                 unsigned int socket);
KV_EXPORT int GetToltalVolInfoQuery(unsigned char slot, ToltalVolInfo* out, unsigned int socket);
KV_EXPORT int GetToltalVolConfigQuery(ToltalVolConfig* out, unsigned int socket);
KV_EXPORT int SetToltalVolSwitch(const ToltalVolSwitchParams* params, ToltalVolResult* out,
                                 unsigned int socket);

#endif /* KVDEVICE_TOTALVOLTAGE_H */
