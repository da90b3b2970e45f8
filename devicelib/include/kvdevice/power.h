#ifndef KVDEVICE_POWER_H
#define KVDEVICE_POWER_H
/* Included through kvdevice.h. Power and active-balance cards (two channels
 * per slot): mode settings, switching, monitoring, warnings, read-back. */
#include "../kvdevice.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* ---- Mode settings (0x0C) ------------------------------------------------
 * Each returns its refusal code before anything is sent, -1 when the handle
 * has no connection, -2 when sending fails, otherwise the number of channel
 * results that arrived (0..16) with all 16 result bytes copied to out (0xFF
 * where no reply came). Missing replies never give -3. */

/* -3 when slotMask, channelMask or mode is 0. Values are sent unchanged. */
KV_EXPORT int SetPowerCardFormat(const PowerCardFormat* format, ChannelResults* out, unsigned int socket);
/* -3 when pairMask or mode is 0. */
KV_EXPORT int SetPowerCardFormat2(const PowerCardFormat2* format, ChannelResults* out, unsigned int socket);
/* Source mode; -3 when slotMask, channelMask or outputVoltage is 0. */
KV_EXPORT int SetSourceModeFormat(const SourceModeFormat* format, ChannelResults* out, unsigned int socket);
/* -3 when pairMask or outputVoltage is 0. */
KV_EXPORT int SetSourceModeFormat2(const SourceModeFormat2* format, ChannelResults* out, unsigned int socket);
/* Sink modes 2..5; -3 when a mask is 0, mode is not 2..5 or value is 0. */
KV_EXPORT int SetSinkModeFormat(const SinkModeFormat* format, ChannelResults* out, unsigned int socket);
KV_EXPORT int SetSinkModeFormat2(const SinkModeFormat2* format, ChannelResults* out, unsigned int socket);
/* Active balance; -1 when slotMask or channelMask is 0. */
KV_EXPORT int SetBalanceModeFormat(const BalanceModeFormat* format, ChannelResults* out, unsigned int socket);
/* -3 when pairMask is 0; remote sense is sent off. */
KV_EXPORT int SetBalanceModeFormat2(const BalanceModeFormat2* format, ChannelResults* out, unsigned int socket);

/* Composites: pick the layout by the record's mode byte, send and return
 * without reading the replies. Result: bytes sent (37), the refusal, -1 or -2
 * of the layout used; 0 for any other mode (nothing sent). */
KV_EXPORT int SetPowerCard(const PowerCardParam* param, unsigned int socket);
KV_EXPORT int SetBalanceCard(const BalanceCardParam* param, unsigned int socket);

/* ---- Enable / on-off (0x0F, 0x0A) --------------------------------------- */

/* Returns the rack's 16-bit result word; -4 when slotMask or channelMask is
 * 0; -1, -2; -3 when no reply came. */
KV_EXPORT int SetPowerCardEnableDisableStatus(const PowerCardEnableStatus* status, unsigned int socket);
/* -4 when pairMask is 0, -5 when value is neither 1 nor 2. */
KV_EXPORT int SetPowerCardEnableDisableStatus2(uint16_t pairMask, uint8_t value, unsigned int socket);
/* Counted read as for the mode settings; -3 when slotMask or channelMask is 0. */
KV_EXPORT int SetPowerCardOnOffStatus_tcp(const PowerCardOnOffStatus* status, ChannelResults* out,
                                          unsigned int socket);
/* -3 when pairMask is 0, -4 when value is neither 1 nor 2. */
KV_EXPORT int SetPowerCardOnOffStatus2_tcp(uint16_t pairMask, uint8_t value, ChannelResults* out,
                                           unsigned int socket);
/* operation 1 sends the enable frame, 2 the on/off frame, without waiting:
 * bytes sent (13), that request's refusal, -1, -2; 0 for other operations. */
KV_EXPORT int SetChannel(const ChannelSwitchParam* param, unsigned int socket);

/* Power ready (0x11): true only when sent and answered in time. */
KV_EXPORT bool PowerReadyOnOffStatus(unsigned int socket);

/* ---- Monitoring (0x09, 0x04) -------------------------------------------- */

/* Returns 293 with the reply frame in out; -1, -2; -3 after 5 s. */
KV_EXPORT int GetPowerCardMonitorInfo(PowerCardMonitorInfo* out, unsigned int socket);
/* Sends 0x09 only; the arguments are not read. Bytes sent (5), -1, -2. */
KV_EXPORT int QueryMonitorInfo(int unused1, int unused2, unsigned int socket);
/* Reads the reply of an earlier QueryMonitorInfo: 293, -1, -3. */
KV_EXPORT int GetMonitorData(PowerCardMonitorInfo* out, unsigned int socket);
/* Returns 61 with the reply frame in out; -1, -2; -3 after 5 s. */
KV_EXPORT int GetPowerCardMonitorOTPInfo(PowerCardMonitorOTPInfo* out, uint32_t value, unsigned int socket);

/* ---- Warnings (0x17, 0x18) ---------------------------------------------- */

/* The warning word; -1, -2; -3 when no reply came (or all 32 bits set). */
KV_EXPORT int GetPowerCardWarningInfo(unsigned int socket);
/* Sends 0x17 only: bytes sent (5), -1, -2. */
KV_EXPORT int QueryWarning(unsigned int socket);
/* Reads the reply of an earlier QueryWarning: true when the word is nonzero,
 * also when no reply came or the handle has no connection. */
KV_EXPORT bool WarningResult(unsigned int socket);
/* Clears the warning state and waits for the reply: false when sending
 * failed or no reply came in time. */
KV_EXPORT bool ExitWarning(unsigned int socket);
/* Sends 0x18 only: bytes sent (5), -1, -2. */
KV_EXPORT int ClearWarning(unsigned int socket);

/* ---- Read-back (0x22, 0x23, 0x24, 0x84) --------------------------------- */

/* out must have room for 16 items; at most 16 are written. Returns the number
 * of items written; -1, -2, -3. */
KV_EXPORT int GetPowerCardFormatConfigInfo(PowerChannelFormat* out, unsigned int socket);
/* 16 state bytes in ChannelResults order. Return 0; -1, -2, -3. */
KV_EXPORT int GetPowerCardEnableDisableStatusInfo(uint8_t* out, unsigned int socket);
KV_EXPORT int GetPowerCardOnOffStatusInfo(uint8_t* out, unsigned int socket);
/* out must have room for 8 items. Returns the item count (1..8); -1, -2;
 * -3 when no reply came or the reply's count is 0. */
KV_EXPORT int CalibrationFomratInfo(PowerCardCalibrationInfo* out, unsigned int socket);

/* Clears the process-wide power-card alarm state. Returns 0. */
KV_EXPORT int PowerCardOnOffAlarmInit(void);

#endif /* KVDEVICE_POWER_H */
