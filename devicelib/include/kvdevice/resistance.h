#ifndef KVDEVICE_RESISTANCE_H
#define KVDEVICE_RESISTANCE_H
/* Included through kvdevice.h. */
#include "../kvdevice.h"

#pragma pack(push, 1)

/* One resistance-card channel setting. */
typedef struct ResistanceChannelInfo {
  uint8_t channel; /* 0..7 */
  uint8_t mode;    /* 1 short, 2 open, 3 resistance, 4 temperature */
  int32_t value;   /* ohm (mode 3) or degrees C (mode 4) */
  char text[20];   /* mode 4: table file name on the rack, NUL-padded */
#ifdef __cplusplus
  ResistanceChannelInfo() : channel(0), mode(0), value(0), text() {}
#endif
} ResistanceChannelInfo;

/* Result of a channel configuration: two bits per channel c (2c, 2c+1) set
 * where configuring c failed; extra is the second result word as received. */
typedef struct ResistanceSetResult {
  uint8_t slot;
  uint32_t channelErrors;
  uint32_t extra;
#ifdef __cplusplus
  ResistanceSetResult() : slot(0), channelErrors(0), extra(0) {}
#endif
} ResistanceSetResult;

/* States of one resistance card; valid 0 = no data for this slot. */
typedef struct ResistanceSlotStatus {
  uint8_t slot;
  uint8_t valid;
  ResistanceChannelInfo channels[8];
#ifdef __cplusplus
  ResistanceSlotStatus() : slot(0), valid(0) {}
#endif
} ResistanceSlotStatus;

/* One packet of a temperature-resistance table upload. */
typedef struct ResisFilePacket {
  uint8_t nameLength; /* at most 20 */
  char name[20];
  uint16_t dataLength; /* at most 1024 */
  uint8_t data[1024];
#ifdef __cplusplus
  ResisFilePacket() : nameLength(0), name(), dataLength(0), data() {}
#endif
} ResisFilePacket;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ResistanceChannelInfo) == 26, "ResistanceChannelInfo is 26 bytes");
static_assert(sizeof(ResistanceSetResult) == 9, "ResistanceSetResult is 9 bytes");
static_assert(sizeof(ResistanceSlotStatus) == 210, "ResistanceSlotStatus is 210 bytes");
static_assert(sizeof(ResisFilePacket) == 1047, "ResisFilePacket is 1047 bytes");
#endif

/* Length of one table file name in the name listing. */
#define KV_RESIS_FILE_NAME_SIZE 20

/* Resistance states (0x25); out has room for 8. 0, -1, -2, -3. */
KV_EXPORT int GetResistanceStatusInfo(ResistanceSlotStatus* out, unsigned int socket);
/* Channel settings (0x12), slot 0-based, count items (0..8). A send result
 * below 9 (errors, no items) is returned as it is; otherwise 0 with the reply
 * in out, or -3. -4: count outside 0..8. */
KV_EXPORT int SetResistanceStatusInfo(int slot, int count, const ResistanceChannelInfo* items,
                                      ResistanceSetResult* out, unsigned int socket);
/* One channel (slot and channel 1-based); bytes sent, -1, -2; does not wait. */
KV_EXPORT int SetResistanceSingle(int slot, int channel, unsigned char mode, int value,
                                  unsigned int socket);
/* Table file names (0x40); out has room for 10 names of 20 bytes.
 * Names, -1, -2, -3. */
KV_EXPORT int GetResisConfigFileName(char* out, unsigned int socket);
/* Table file upload (0x41): the rack's result byte, -1, -2, -3;
 * -4: nameLength above 20 or dataLength above 1024. */
KV_EXPORT int ImportResisConfigFileInfo(const ResisFilePacket* packet, unsigned int socket);

#ifdef __cplusplus
#include <string>
/* Several channels of slot (1-based) from the text "ch,mode,value;..."
 * (ch 1-based): bytes sent, -1, -2; does not wait. -4: an item with fewer
 * than three fields, or more than 8 items. */
KV_EXPORT int SetResistanceMul(int slot, std::string list, unsigned int socket);
#endif

#endif /* KVDEVICE_RESISTANCE_H */
