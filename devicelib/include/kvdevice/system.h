#ifndef KVDEVICE_SYSTEM_H
#define KVDEVICE_SYSTEM_H
/* Included through kvdevice.h. Commands that concern the rack as a whole:
 * versions and card types, CAN and network configuration, card serial
 * numbers, screen capture, radio use. The clock command is in connection.h. */
#include "../kvdevice.h"

/* Versions of the rack and the card type of every slot (0x08). Returns 465
 * with out filled; -1, -2, -3. Replies of 411 and 511 bytes are mapped into
 * the 465-byte layout. */
KV_EXPORT int GetBatteryVersionInfo(BatteryVersionInfo* out, unsigned int socket);

/* Sends 0x08 only and clears the version reply; unused is not read.
 * Returns the bytes sent (5), -1, -2. */
KV_EXPORT int QueryCardVersionInfo(BatteryVersionInfo* unused, unsigned int socket);

/* CAN and network configuration (0x0B). withMaskAndGateway nonzero also sends
 * the subnet mask and gateway texts. Returns the rack's result byte as a
 * signed value; -4 when an address text does not give four dotted parts
 * (nothing is sent); -1, -2, -3. */
KV_EXPORT int SetBatterySystemFormat(uint8_t withMaskAndGateway, const SystemFormatConfig* config,
                                     unsigned int socket);

/* Sends 0x0B with the address only and does not wait for the reply.
 * Returns the bytes sent (18), -4, -1, -2. */
KV_EXPORT int SetSystemConfig(const SystemConfigParam* param, unsigned int socket);

/* Screen capture (0x06): out (40 bytes) gets the NUL-terminated name of the
 * picture the rack stored. Returns 0; -1, -2, -3. */
KV_EXPORT int ScreenCapture(char* out, unsigned int socket);

/* Radio use (0x1A): value is sent unchanged; result gets 1 when the rack's
 * reply byte is nonzero, else 0. Returns 0; -1, -2, -3. */
KV_EXPORT int SetUseRadio(uint8_t value, uint8_t* result, unsigned int socket);

#ifdef __cplusplus
/* These two keep C++ linkage (decorated names). */

/* CAN and network configuration read (0x21). Returns 0 with out filled;
 * -1, -2, -3. */
KV_API int GetBatterySystemFormat(SystemInfo* out, unsigned int socket);

/* Stores the serial numbers of count cards (0x07), one request each, and
 * writes one result per card. Returns 0 when every card answered; the first
 * send failure (-1, -2) at once; otherwise -3 (cards without a reply keep
 * their results entry unchanged). count <= 0 sends nothing and returns 0. */
KV_API int SendCardSNtoARM(CardSN* cards, int count, CardSNret* results, unsigned int socket);
#endif

#endif /* KVDEVICE_SYSTEM_H */
