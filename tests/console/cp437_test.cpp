/*
 * Checks the mapping between code page 437 bytes and Unicode glyphs in both directions: cp437Glyph
 * gives UTF-8 text for a byte, and cp437ByteOf gives the byte for a code point, or nothing when
 * the page has no such glyph. The round trip joins them through readUtf8, which turns the text
 * back into a code point.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "console/utf8.h"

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
  // A no-break space, not U+0020, so byte 0xFF stays distinct from the blank at 0x20.
  EXPECT_EQ(cp437Glyph(0xFF), "\u00A0");
  EXPECT_EQ(cp437Glyph(0x00), " ");
  std::set<std::string_view> distinct;
  // NUL is left out: it shows as the same blank as 0x20, so at most 255 glyphs can be distinct.
  for (int b = 1; b < 256; ++b) distinct.insert(cp437Glyph(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(distinct.size(), 255u);  // a slip in the table shows as a duplicate
}

TEST(Cp437Test, EveryGlyphLeadsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const Utf8Sequence glyph = readUtf8(cp437Glyph(byte));
    ASSERT_TRUE(glyph.valid()) << b;
    EXPECT_EQ(cp437ByteOf(glyph.codePoint), byte) << b;
  }
  struct Case {
    const char* name;
    char32_t codePoint;
    std::optional<std::uint8_t> byte;
  };
  // 0x1263A cut to 16 bits would be 0x263A, the glyph of byte 0x01, so the lookup must compare the
  // whole code point.
  const std::vector<Case> cases = {
      {"the blank is 0x20's, though NUL shows as one", U' ', 0x20},
      {"NUL stands for itself", U'\0', 0x00},
      {"the last glyph", 0x00A0, 0xFF},
      {"a control byte's glyph", 0x263A, 0x01},
      {"a letter the code page lacks", 0x00C0, std::nullopt},
      {"a dash", 0x2014, std::nullopt},
      {"between two box glyphs", 0x2503, std::nullopt},
      {"past the largest glyph", 0x266C, std::nullopt},
      {"a glyph's 16 bits, above U+FFFF", 0x1263A, std::nullopt},
      {"the replacement character", 0xFFFD, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437ByteOf(c.codePoint), c.byte) << c.name;
}

}  // namespace
}  // namespace kavro
