/*
 * Turns masks into the result indexes they ask about, and judges a command by those indexes alone,
 * so what other channels answered does not count.
 */
#include "PowerRules.h"

#include "RackSlots.h"

namespace kvpower {

std::vector<int> SelectedChannelIndexes(std::uint8_t slotMask, std::uint8_t channelMask) {
  // Slot mask 0x05 with channel mask 0x02 gives 1 and 5.
  std::vector<int> out;
  for (int slot = 0; slot < kvrack::kSlots; ++slot) {
    if (!(slotMask & (1u << slot))) continue;
    for (int ch = 0; ch < 2; ++ch)
      if (channelMask & (1u << ch)) out.push_back(slot * 2 + ch);
  }
  return out;
}

std::vector<int> PairChannelIndexes(std::uint16_t pairMask) {
  std::vector<int> out;
  for (int i = 0; i < 16; ++i)
    if (pairMask & (1u << i)) out.push_back(i);
  return out;
}

int AcceptedCount(const ChannelResults& results, const std::vector<int>& asked) {
  // An index outside 0 to 15 is never counted, which makes AllAccepted false.
  int n = 0;
  for (int k : asked)
    if (k >= 0 && k < 16 && results.result[k] == 0) ++n;
  return n;
}

bool AllAccepted(const ChannelResults& results, const std::vector<int>& asked) {
  // Without the empty test, nothing asked would pass as 0 == 0.
  return !asked.empty() && AcceptedCount(results, asked) == static_cast<int>(asked.size());
}

bool AllSelectedAccepted(const ChannelResults& results, std::uint8_t slotMask, std::uint8_t channelMask) {
  return AllAccepted(results, SelectedChannelIndexes(slotMask, channelMask));
}

}  // namespace kvpower
