#ifndef KVDEVICE_PROGLOAD_H
#define KVDEVICE_PROGLOAD_H
/* Included through kvdevice.h. Programmable-load card: pulse settings, start
 * or stop, and state read. */
#include "../kvdevice.h"

#pragma pack(push, 1)
/* One pulse train for the addressed slots and channels. The record keeps its
 * own field order; the wire order differs (amplitudes first). */
typedef struct ProgramLoadPulseParams {
  uint8_t kind;          /* always 12 (programmable load card) */
  uint8_t slotMask;      /* bit i: slot i (0..7) */
  uint8_t channelMask;   /* bit 0: channel 1, bit 1: channel 2 */
  uint32_t period;       /* ms */
  uint32_t highTime;     /* ms */
  uint32_t highAmplitude; /* uA */
  uint32_t lowAmplitude; /* uA */
  uint32_t duration;     /* s */
#ifdef __cplusplus
  ProgramLoadPulseParams()
      : kind(12), slotMask(0), channelMask(1), period(0), highTime(0),
        highAmplitude(0), lowAmplitude(0), duration(0) {}
#endif
} ProgramLoadPulseParams;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ProgramLoadPulseParams) == 23, "ProgramLoadPulseParams is 23 bytes");
#else
_Static_assert(sizeof(ProgramLoadPulseParams) == 23, "ProgramLoadPulseParams is 23 bytes");
#endif

/* Sends the pulse settings; returns the rack's result byte, sign-extended
 * like every one-byte reply (0xFF reads -1; compare with 0), -1 unknown
 * handle, -2 send failure, -3 no reply; -4 params is null. */
KV_EXPORT int SetProgramLoadPulse(const ProgramLoadPulseParams* params, unsigned int socket);
/* Starts (state 1) or stops (state 0) the pulse train of the selected
 * channels; result as SetProgramLoadPulse. */
KV_EXPORT int SetProgramLoadState(uint8_t slotMask, uint8_t channelMask, signed char state,
                                  unsigned int socket);
/* Reads the load state of the given slot selection (slot in the high
 * nibble); returns the state byte (sign-extended), -1, -2 or -3. */
KV_EXPORT int QueryProgramLoadState(uint8_t slot, unsigned int socket);

#endif /* KVDEVICE_PROGLOAD_H */
