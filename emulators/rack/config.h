// Rack settings from the command line or a small config file.
//
// Config file: one "key = value" per line, '#' starts a comment.
//   cards = 3,3,4,6,5,7,10,12    card-type code per slot, slot 1 first (up to 8)
//   ip = 127.0.0.1               also: mask, gateway (dotted IPv4)
//   mac = 02:4B:56:00:00:01
//   can_index = 0                also: can_baud, impedance_matching (0 or 1)
//   serial = KVEMU-0001          at most 32 characters
#pragma once

#include <string>

#include "emulator.h"

namespace rackemu {

// "3,3,4": codes 0..255, at most eight; missing slots are empty.
bool ParseCardList(const std::string& text, std::array<std::uint8_t, kSlots>& cards,
                   std::string* error);

// "127.0.0.1:8000".
bool ParseListenAddress(const std::string& text, std::string& address, std::uint16_t& port,
                        std::string* error);

// Applies a config file to the options; errors name the file and line.
bool LoadConfigFile(const std::string& path, Options& options, std::string* error);

}  // namespace rackemu
