#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace kavro {
namespace {

TEST(Cp437Test, GlyphsAreTheCodePagesOwn) {
  EXPECT_EQ(cp437Glyph(0x01), "☺");
  EXPECT_EQ(cp437Glyph(0x07), "•");
  EXPECT_EQ(cp437Glyph(0x1B), "←");
  EXPECT_EQ(cp437Glyph(0x41), "A");
  EXPECT_EQ(cp437Glyph(0x7F), "⌂");
  EXPECT_EQ(cp437Glyph(0x80), "Ç");
  EXPECT_EQ(cp437Glyph(0xB3), "│");
  EXPECT_EQ(cp437Glyph(0xC9), "╔");
  EXPECT_EQ(cp437Glyph(0xDB), "█");
  EXPECT_EQ(cp437Glyph(0xE1), "ß");
  EXPECT_EQ(cp437Glyph(0xFE), "■");
  EXPECT_EQ(cp437Glyph(0xFF), "\u00A0");
  EXPECT_EQ(cp437Glyph(0x00), " ");
  std::set<std::string_view> distinct;
  for (int b = 1; b < 256; ++b) distinct.insert(cp437Glyph(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(distinct.size(), 255u);  // a slip in the table shows as a duplicate
}

}  // namespace
}  // namespace kavro
