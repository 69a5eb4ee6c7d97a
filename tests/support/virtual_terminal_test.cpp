#include "support/virtual_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kavro::test {
namespace {

// A program's writes and the terminal's reads may part a character anywhere;
// the screen must show the same as for the bytes in one piece.
TEST(VirtualTerminalTest, ACharacterCutBetweenFeedsShowsWhole) {
  struct Case {
    std::string_view bytes;
    std::string_view row1;
    std::string_view row2;
  };
  const Case cases[] = {
      {"AéB\r\nC", "AéB", "C"},                 // two bytes
      {"A──B\r\nC", "A──B", "C"},               // three
      {"A😀B\r\nC", "A😀B", "C"},                 // four
      {"\x1b[7m╙\x1b[m\r\n╜\x1b[K", "╙", "╜"},  // next to control codes
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      VirtualTerminal term(4, 20);
      term.feed(c.bytes.substr(0, cut));
      term.feed(c.bytes.substr(cut));
      EXPECT_EQ(term.rowText(1), c.row1) << "cut after byte " << cut << " of " << c.bytes;
      EXPECT_EQ(term.rowText(2), c.row2) << "cut after byte " << cut << " of " << c.bytes;
    }
    VirtualTerminal byteByByte(4, 20);
    for (char byte : c.bytes) byteByByte.feed(std::string_view(&byte, 1));
    EXPECT_EQ(byteByByte.rowText(1), c.row1) << "byte by byte: " << c.bytes;
    EXPECT_EQ(byteByByte.rowText(2), c.row2) << "byte by byte: " << c.bytes;
  }
}

}  // namespace
}  // namespace kavro::test
