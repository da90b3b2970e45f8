#ifndef KVDEVICE_ERRANALY_H
#define KVDEVICE_ERRANALY_H
/* Included through kvdevice.h. Error-analysis card: sixteen channels that can
 * be opened, shorted (plug) or connected to VSENSE; version, status, switch
 * settings, IP and CAN configuration, and the firmware upload. Each command
 * has a send-only Query/Set function, a read-only Get/Result function and
 * (except the upload) a combined one. */
#include "../kvdevice.h"

#pragma pack(push, 1)
/* Switch masks; bit c = channel c+1. Passed to the card unchanged. */
typedef struct ErrAnalyCardStatusParams {
  uint8_t openGnd;     /* open-circuit group switch: 1 on, 0 off */
  uint16_t openMask;   /* open-circuit channels */
  uint16_t plugMask;   /* short-circuit (plug) channels */
  uint8_t vsenseGnd;   /* VSENSE group switch: 1 on, 0 off */
  uint16_t vsenseMask; /* VSENSE channels */
#ifdef __cplusplus
  ErrAnalyCardStatusParams()
      : openGnd(0), openMask(0), plugMask(0), vsenseGnd(0), vsenseMask(0) {}
#endif
} ErrAnalyCardStatusParams;

/* CAN settings of the card; both fields are passed through unchanged. */
typedef struct ErrAnalyCardCanConfig {
  uint8_t setting;
  uint32_t value;
#ifdef __cplusplus
  ErrAnalyCardCanConfig() : setting(0), value(0) {}
#endif
} ErrAnalyCardCanConfig;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ErrAnalyCardStatusParams) == 8, "ErrAnalyCardStatusParams is 8 bytes");
static_assert(sizeof(ErrAnalyCardCanConfig) == 5, "ErrAnalyCardCanConfig is 5 bytes");
#else
_Static_assert(sizeof(ErrAnalyCardStatusParams) == 8, "ErrAnalyCardStatusParams is 8 bytes");
_Static_assert(sizeof(ErrAnalyCardCanConfig) == 5, "ErrAnalyCardCanConfig is 5 bytes");
#endif

/* Version (command 0x30): out receives the whole 21-byte reply frame
 * (16 version bytes from offset 4). Query returns the bytes sent (5). */
KV_EXPORT int QueryErrAnalyCardVersion(unsigned int socket);
KV_EXPORT int GetErrAnalyCardVersion(uint8_t* out, unsigned int socket);
KV_EXPORT int GetErrAnalyCardVersionInfo(uint8_t* out, unsigned int socket);

/* Status (command 0x31): out receives the whole 13-byte reply frame, the
 * ErrAnalyCardStatusParams layout from offset 4. */
KV_EXPORT int QueryErrAnalyCardStatus(unsigned int socket);
KV_EXPORT int GetErrAnalyCardStatus(uint8_t* out, unsigned int socket);
KV_EXPORT int GetErrAnalyCardStatusInfo(uint8_t* out, unsigned int socket);

/* Switch settings (command 0x32). The result readers return the card's
 * result byte (0..255); their pointer argument is accepted and not written. */
KV_EXPORT int SetErrAnalyCardStatus(uint8_t openGnd, uint16_t openMask, uint16_t plugMask,
                                    uint8_t vsenseGnd, uint16_t vsenseMask, unsigned int socket);
KV_EXPORT int GetErrAnalyCardSetStatusResult(uint8_t* result, unsigned int socket);
KV_EXPORT int SetErrAnalyCardStatus2(ErrAnalyCardStatusParams params, uint8_t* result,
                                     unsigned int socket);

/* IP address (command 0x33): ip is four address bytes, first octet first. */
KV_EXPORT int SetErrAnalyCardFormatIpConfig(const uint8_t* ip, unsigned int socket);
KV_EXPORT int GetErrAnalyCardFormatIpConfigResult(uint8_t* result, unsigned int socket);
KV_EXPORT int SetErrAnalyCardFormatIp(const uint8_t* ip, uint8_t* result, unsigned int socket);

/* CAN settings (command 0x35). */
KV_EXPORT int SetErrAnalyCardFormatCanConfig(uint8_t setting, uint32_t value, unsigned int socket);
KV_EXPORT int GetErrAnalyCardFormatCanConfigResult(uint8_t* result, unsigned int socket);
KV_EXPORT int SetErrAnalyCardFormatCan(const ErrAnalyCardCanConfig* config, uint8_t* result,
                                       unsigned int socket);

/* Firmware upload (command 0x34): the file is sent as raw bytes in
 * 2,500-byte chunks, one 2,507-byte frame each, and every chunk waits for
 * the card's acknowledgement. Returns 0 when every chunk was acknowledged
 * (also for an empty file, which sends nothing); -1 file not readable,
 * unknown handle, or the connection closed while a chunk waited (the upload
 * then ends at once); -2 a chunk could not be sent; -3 a chunk was not
 * acknowledged in time; -4 file too large for the 16-bit chunk index;
 * otherwise the card's non-zero error byte. The two names are one
 * operation. */
KV_EXPORT int UpdateErrAnalyCard(const char* path, unsigned int socket);
KV_EXPORT int UpgradeErrAnalyCardSoftware(const char* path, unsigned int socket);

#endif /* KVDEVICE_ERRANALY_H */
