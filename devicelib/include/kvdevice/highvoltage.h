#ifndef KVDEVICE_HIGHVOLTAGE_H
#define KVDEVICE_HIGHVOLTAGE_H
/* Included through kvdevice.h. High-voltage power cards: three channels per
 * slot, constant-voltage or constant-current mode. */
#include "../kvdevice.h"

/* Mode settings (0x90). -3 when slotMask or channelMask is 0; -1, -2;
 * otherwise the number of channel results that arrived, with all 24 result
 * bytes copied to out (0xFF where no reply came). */
KV_EXPORT int SetConstVolModeFormat(const ConstVolModeFormat* format, HightPreChannelResults* out,
                                    unsigned int socket);
KV_EXPORT int SetConstCurModeFormat(const ConstCurModeFormat* format, HightPreChannelResults* out,
                                    unsigned int socket);

/* Output on/off (0x94), counted as above; -3 when a mask is 0. */
KV_EXPORT int SetHightPrePowerCardOnOffStatus_tcp(const HightPreSwitchStatus* status,
                                                  HightPreChannelResults* out, unsigned int socket);
/* Enable/disable (0x96): the rack's 16-bit result word; -4 when a mask is 0;
 * -1, -2; -3 when no reply came. Shares its reply with the power-card enable:
 * do not overlap the two on one connection. */
KV_EXPORT int SetHightPrePowerCardEnableDisableStatus(const HightPreSwitchStatus* status, unsigned int socket);

/* Settings read-back (0x92). out must have room for 24 items; at most 24 are
 * written. Returns the number written; -1, -2, -3. */
KV_EXPORT int GetHightPrePowerCardFormatConfigInfo(HightPreChannelFormat* out, unsigned int socket);
/* 24 state bytes (index slot * 3 + channel). Return 0; -1, -2, -3. */
KV_EXPORT int GetHightPrePowerCardOnOffStatusInfo(uint8_t* out, unsigned int socket);
KV_EXPORT int GetHightPrePowerCardEnableDisableStatusInfo(uint8_t* out, unsigned int socket);
/* Returns 333 with the reply frame in out; -1, -2; -3 after 5 s. */
KV_EXPORT int GetHightPrePowerCardMonitorInfo(HightPreMonitorInfo* out, unsigned int socket);
/* Returns 128 with the warning bytes in out; -1, -2, -3. */
KV_EXPORT int GetHightPrePowerCardWarningInfo(HightPreWarningInfo* out, unsigned int socket);

/* Current (0x99, 21 parameter bytes) and voltage (0x9A, 20 bytes)
 * calibration, sent unchanged. Return the status byte (0..127) with the 8
 * result bytes in out; -1, -2; -3 when no reply came or the status is 0x80
 * or above. */
KV_EXPORT int CurCalibrationHightPreFomratInfo(const uint8_t* params, HightPreCalibrationResult* out,
                                               unsigned int socket);
KV_EXPORT int VolCalibrationHightPreFomratInfo(const uint8_t* params, HightPreCalibrationResult* out,
                                               unsigned int socket);
/* Calibration read (0x9B); the low byte of arg is sent. out must have room
 * for 8 items. Returns the item count (1..8); -1, -2; -3 when no reply came
 * or the count is 0. */
KV_EXPORT int CalibrationHightPreFomratInfo(int arg, HightPreCalibrationInfo* out, unsigned int socket);

#endif /* KVDEVICE_HIGHVOLTAGE_H */
