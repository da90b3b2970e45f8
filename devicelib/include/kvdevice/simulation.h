#ifndef KVDEVICE_SIMULATION_H
#define KVDEVICE_SIMULATION_H
/* Included through kvdevice.h. Battery simulation of power and
 * active-balance cards: switch it per slot and channel, upload the
 * simulation file in packets. */
#include "../kvdevice.h"

#pragma pack(push, 1)
typedef struct SimulationSwitchParams {
  uint8_t slotMask;    /* bit i: slot i (0..7) */
  uint8_t channelMask; /* bit 0 channel 1, bit 1 channel 2, bit 2 channel 3 */
  uint8_t on;          /* 1 simulation on, 0 off */
  char fileName[40];   /* simulation file on the rack, NUL-padded */
#ifdef __cplusplus
  SimulationSwitchParams() : slotMask(0), channelMask(0), on(0), fileName() {}
#endif
} SimulationSwitchParams;

/* One packet of a simulation file; the caller splits the file. */
typedef struct SimulationFilePacket {
  uint8_t nameLength;   /* bytes of fileName in use, at most 40 */
  char fileName[40];
  uint16_t packetCount; /* packets of the whole file */
  uint16_t dataLength;  /* data bytes in this packet, at most 1,024 */
  uint16_t packetIndex; /* index of this packet */
  uint8_t data[1024];
#ifdef __cplusplus
  SimulationFilePacket()
      : nameLength(0), fileName(), packetCount(0), dataLength(0), packetIndex(0), data() {}
#endif
} SimulationFilePacket;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(SimulationSwitchParams) == 43, "SimulationSwitchParams is 43 bytes");
static_assert(sizeof(SimulationFilePacket) == 1071, "SimulationFilePacket is 1,071 bytes");
#else
_Static_assert(sizeof(SimulationSwitchParams) == 43, "SimulationSwitchParams is 43 bytes");
_Static_assert(sizeof(SimulationFilePacket) == 1071, "SimulationFilePacket is 1,071 bytes");
#endif

/* Switches simulation (command 0xC0). out receives one result byte per slot
 * and channel (index slot * 2 + channel - 1, 0xFF where no reply came).
 * Returns the number of channel replies received; -3 when slotMask or
 * channelMask is 0 (nothing sent); -4 when params or out is null; -1, -2.
 * Channel 3 (bit 2) is switched on the rack, but ChannelResults has no place
 * for its result: it is neither expected nor stored. */
KV_EXPORT int SetSimulationBatteryOnOff(const SimulationSwitchParams* params,
                                        ChannelResults* out, unsigned int socket);
/* Sends one file packet (command 0xC1); returns the rack's result byte
 * (0..255), -1, -2, -3 no reply, -4 a null packet or a nameLength or
 * dataLength beyond its field (nothing sent). */
KV_EXPORT int ImportSimulationBatConfigFileInfo(const SimulationFilePacket* packet,
                                                unsigned int socket);

#endif /* KVDEVICE_SIMULATION_H */
