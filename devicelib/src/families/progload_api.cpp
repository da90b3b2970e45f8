// Exported functions of the programmable-load card (commands 0x60..0x62).
#include <kvdevice.h>
#include "progload_protocol.h"
#include "request.h"

using R = kv::ReplyStore;

int SetProgramLoadPulse(const ProgramLoadPulseParams* params, unsigned int socket) {
  // The builder takes a reference, so a null pointer must be turned away first.
  if (!params) return -4;
  return kv::Request(socket, kv::BuildProgramLoadPulse(*params), &R::loadPulse);
}

int SetProgramLoadState(uint8_t slotMask, uint8_t channelMask, signed char state,
                        unsigned int socket) {
  // The masks are not checked here: with either one empty the frame is still sent, its slot block
  // carrying slot numbers but no channel bits.
  return kv::Request(socket, kv::BuildProgramLoadState(slotMask, channelMask, state), &R::loadState);
}

int QueryProgramLoadState(uint8_t slot, unsigned int socket) {
  return kv::Request(socket, kv::BuildProgramLoadQuery(slot), &R::loadStateRead);
}
