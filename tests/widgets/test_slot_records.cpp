/*
 * Checks the short names ChannelModeName gives for modes 1 to 6, and that 0 and the tested values
 * above 6 give "DIS".
 */
#include <gtest/gtest.h>

#include "widgets/SlotRecords.h"

TEST(SlotRecords, ModeNames) {
  const struct {
    uint32_t mode;
    const char* name;
  } rows[] = {{0, "DIS"}, {1, "Source"}, {2, "CC"}, {3, "CR"}, {4, "CP"},
              {5, "CV"},  {6, "BL"},     {7, "DIS"}, {255, "DIS"}, {0xFFFFFFFFu, "DIS"}};
  for (const auto& r : rows)
    EXPECT_EQ(ChannelModeName(static_cast<ChannelMode>(r.mode)), QString(r.name)) << "mode " << r.mode;
}
