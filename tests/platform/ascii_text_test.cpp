/*
 * The tests pin down ASCII-only case folding, comparison regardless of ASCII case and splitting at
 * blanks, through direct calls that share no state.
 */
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro {
namespace {

// Every byte that is not an ASCII letter, code page 437 letters included,
// stays as it is.
TEST(AsciiText, FoldsOnlyAsciiLetters) {
  std::string all;
  // An int counter can reach 256 and end the loop, which an eight-bit one could not. The string
  // starts with a zero byte, so folding has to go by length, not by a terminator.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string upper = asciiUpper(all);
  const std::string lower = asciiLower(all);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(upper[b], b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(lower[b], b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c) << b;
  }
  EXPECT_EQ(asciiUpper("kavro.ans"), "KAVRO.ANS");
  EXPECT_EQ(asciiUpper("\x84\x94"), "\x84\x94");
}

TEST(AsciiText, ComparesIgnoringAsciiCase) {
  EXPECT_TRUE(equalsIgnoringCase("Kavro.Mec", "KAVRO.MEC"));
  EXPECT_TRUE(equalsIgnoringCase("/c", "/C"));
  EXPECT_TRUE(equalsIgnoringCase("", ""));
  EXPECT_FALSE(equalsIgnoringCase("KAVRO.MEC", "KAVRO.ME"));
  EXPECT_FALSE(equalsIgnoringCase("\x84", "\x8E"));  // CP437 a- and A-umlaut are not folded
  // The two are 0x5B and 0x7B, 32 apart like a letter pair, so a comparison that merely ignored
  // that bit would call them equal.
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));
}

TEST(AsciiText, SplitsAtRunsOfBlanks) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(splitAtBlanks("  copy\theader.mec   header.tmp "),
            (Words{"copy", "header.mec", "header.tmp"}));
  EXPECT_EQ(splitAtBlanks("yellow"), (Words{"yellow"}));
  EXPECT_TRUE(splitAtBlanks(" \t ").empty());
  EXPECT_TRUE(splitAtBlanks("").empty());
}

}  // namespace
}  // namespace kavro
