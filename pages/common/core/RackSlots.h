// What every page takes as given of a rack: its eight card slots (0-based in
// the library's records, numbered 1..8 on the forms), and the eight channels
// of a resistance card. A slot or channel byte a rack sends is checked
// against these before it indexes anything.
#pragma once

namespace kvrack {

constexpr int kSlots = 8;
constexpr int kResistanceChannels = 8;

}  // namespace kvrack
