#ifndef KVDEVICE_RELAY_H
#define KVDEVICE_RELAY_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#pragma pack(push, 1)

/* Relay states of one relay card; relay[k] is relay k+1 (0 off). */
typedef struct RelaySlotStatus {
  uint8_t slot; /* 0-based */
  uint8_t relay[32];
#ifdef __cplusplus
  RelaySlotStatus() : slot(0), relay() {}
#endif
} RelaySlotStatus;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(RelaySlotStatus) == 33, "RelaySlotStatus is 33 bytes");
#endif

/* Relay number that addresses all 32 relays of the selected cards. */
#define KV_RELAY_ALL 255

/* Relay states (0x26); out has room for 8. Items, -1, -2, -3. */
KV_EXPORT int GetRelayStatusInfo(RelaySlotStatus* out, unsigned int socket);
/* Relay switch (0x14): slotMask bit i = slot i, relay 1..32 or 255, state 1/0.
 * The rack's 32-bit result (0 = done), -1, -2, -3. */
KV_EXPORT int SetRelayCardFormat(int slotMask, int relay, int state, unsigned int socket);
/* The same request without waiting: bytes sent (8), -1, -2. */
KV_EXPORT int SetRelayCard(int slotMask, int relay, int state, unsigned int socket);

#endif /* KVDEVICE_RELAY_H */
