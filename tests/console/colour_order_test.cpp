/*
 * Checks that swapRedAndBlue exchanges bits 0 and 2 of a colour number and keeps bits 1 and 3, so
 * that 9 (1001) becomes 12 (1100). Each pair is tried both ways, since the swap undoes itself.
 */
#include "console/colour_order.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(ColourOrderTest, RedAndBlueChangePlacesBrightStays) {
  struct Case {
    const char* name;
    int pc;
    int sgr;
  };
  const Case cases[] = {
      {"black", 0, 0},     {"blue", 1, 4},        {"green", 2, 2},      {"cyan", 3, 6},
      {"red", 4, 1},       {"magenta", 5, 5},     {"brown", 6, 3},      {"light grey", 7, 7},
      {"dark grey", 8, 8}, {"light blue", 9, 12}, {"light red", 12, 9}, {"yellow", 14, 11},
      {"white", 15, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swapRedAndBlue(c.pc), c.sgr) << c.name;
    EXPECT_EQ(swapRedAndBlue(c.sgr), c.pc) << c.name;
  }
}

}  // namespace
}  // namespace kavro
