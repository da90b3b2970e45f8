#ifndef KVDEVICE_DISCOVERY_H
#define KVDEVICE_DISCOVERY_H
/* Included through kvdevice.h. Finding racks on the network over UDP. */
#include "../kvdevice.h"

#pragma pack(push, 1)
/* One rack found by discovery. */
typedef struct BatNetInfo {
    SystemInfo system;
    char serialNumber[32];   /* NUL-padded; not terminated when all 32 are used */
#ifdef __cplusplus
    BatNetInfo() { memset(serialNumber, 0, sizeof(serialNumber)); }
#endif
} BatNetInfo;
KV_RECORD_SIZE(BatNetInfo, 59);
#pragma pack(pop)

/* Most records GetBatNetInfo writes; further answers are dropped. */
#define KV_MAX_DISCOVERED_RACKS 8

/* Sends the discovery request to UDP port 12530 of address (a rack's or a
 * broadcast address, dotted IPv4) and collects the answers arriving on port
 * 12531 for 3 seconds. out must have room for KV_MAX_DISCOVERED_RACKS records;
 * at most that many are written, in arrival order.
 * Returns the number of records written; -1 when the listener could not be
 * started; -2 when the request could not be sent, or when address does not
 * parse as an IPv4 address (nothing is sent then). */
KV_EXPORT int GetBatNetInfo(const char* address, BatNetInfo* out);

#endif /* KVDEVICE_DISCOVERY_H */
