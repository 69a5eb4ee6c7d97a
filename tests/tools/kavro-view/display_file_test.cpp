// A compiled display file's codes, read as the board sends them to an ANSI
// caller: each file shows on a caller's terminal cell for cell what the
// ANSI file that means the same shows.
#include "kavro-view/display_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavro-view/caller_terminal.h"
#include "kavro-view/text_view.h"

namespace kavro::view {
namespace {

// Each call starts a fresh DisplayFile, so no colour or half-read code passes from one case to the
// next.
std::vector<CellRow> shown(std::string_view bbs) {
  DisplayFile file;
  return callerTerminalRows(file.feed(bbs));
}

TEST(DisplayFile, EachCodeShowsWhatItsAnsiSequenceShows) {
  // Colours follow 0x16 0x01 as one attribute byte; one below 0x20 may come as 0x10 and the value
  // plus 0x80, so 0x10 0x8B is 0x0B, bright cyan. 0x19 takes a byte and a count: 0x19 '-' 0x19
  // gives 25 dashes. 0x16 0x19 takes a length, that many pattern bytes and a count: 02, 16 03, 04
  // runs cursor-up four times.
  struct Case {
    const char* name;
    // Literals are split where the next letter is a hex digit, since "\x0Bc" would read as one
    // longer escape. A count of zero is a NUL byte, so that case passes its length of 5.
    std::string bbs;
    std::string ansi;
  } cases[] = {
      {"a colour below 0x20, escaped",
       "a\x16\x01\x10\x8B"
       "cyan",
       "a\x1b[0;1;36mcyan"},
      {"a colour as it stands", "\x16\x01\x1EYellow on blue", "\x1b[0;1;33;44mYellow on blue"},
      {"blink", "\x16\x01\x10\x84\x16\x02red", "\x1b[0;31;5mred"},
      {"a repeated byte", "\x19=\x05|\x19 \x03.", "=====|   ."},
      {"26 of a byte: one and 25 more", "-\x19-\x19|", std::string(26, '-') + "|"},
      {"a repeated byte is never a code", "\x19\x16\x03", "\x16\x16\x16"},
      {"a repeat of none", std::string("a\x19x\0b", 5), "ab"},
      {"cursor to row and column, up, left, down, right",
       "ab\x16\x08\x05\x0A"
       "at\x16\x03\x16\x05\x16\x05X\x16\x04\x16\x06Y",
       "ab\x1b[5;10Hat\x1b[A\x1b[D\x1b[DX\x1b[B\x1b[CY"},
      {"a repeated pattern",
       "\r\n\r\n\r\n\r\n\r\n\x16\x19\x02\x16\x03\x04"
       "up",
       "\r\n\r\n\r\n\r\n\r\n\x1b[4Aup"},
      {"a pattern with a colour and text",
       "\x16\x19\x06\x16\x01\x10\x8C"
       "ab\x03"
       "c",
       "\x1b[0;1;31mabababc"},
      {"clear screen, home", "old\r\nold\x0cnew", "old\r\nold\x1b[2J\x1b[Hnew"},
      {"clear to the line's and the screen's end",
       "\x16\x01\x10\x94"
       "abc\x16\x07\r\n\x16\x01\x10\x91"
       "d\x16\x0F",
       "\x1b[0;31;44mabc\x1b[K\r\n\x1b[0;34;44md\x1b[J"},
      {"the board's switches show nothing",
       "a\x02"
       "b\x03"
       "c\x05"
       "d\x0B"
       "e",
       "abcde"},
      {"text, control glyphs and line ends as they stand", "caf\x82 \xB0\xDB\x0E\r\nx\ty\bz",
       "caf\x82 \xB0\xDB\x0E\r\nx\ty\bz"},
      {"the file ends at its first 0x1A",
       "shown\r\n\x1A"
       "not\r\n",
       "shown\r\n"},
      {"a 0x1A ends it inside a code too", "a\x19-\x1A\x05", "a"},
  };
  // Both sides go through the same terminal and are compared as cells, so the sequences themselves
  // may differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.bbs), callerTerminalRows(c.ansi)) << textView(shown(c.bbs));
  }
}

TEST(DisplayFile, CodesCutBetweenPiecesShowTheSame) {
  // Holds a code of nearly every shape, so that cutting after each byte falls inside a colour, a
  // repeat, a cursor move and a pattern.
  const std::string bbs =
      "\x0c\r\n\x16\x01\x10\x8BLatest\x19-\x1E\r\n\x16\x08\x03\x05\x16\x19\x02\x16\x06\x03"
      "x"
      "\x16\x01\x2E"
      "done\x01\x17Zq\x1A"
      "after";
  DisplayFile whole;
  const std::string all = whole.feed(bbs);
  DisplayFile bytewise;
  std::string pieces;
  // The view of c is good for this one call, so a half-read code has to be kept inside the
  // DisplayFile until its last byte comes.
  for (char c : bbs) pieces += bytewise.feed(std::string_view(&c, 1));
  // Compares the output bytes themselves, which is stricter than comparing the cells shown.
  EXPECT_EQ(pieces, all);
  EXPECT_TRUE(bytewise.ended());
  // The one unknown code is 0x17 with its Z; "after" lies past the 0x1A and adds nothing.
  EXPECT_EQ(bytewise.unknownCodes(), 1u);
}

// Builds a full-width row with attr on the blanks too; text must fit in kCallerColumns, as the
// writes are not bounds-checked.
CellRow rowOf(std::string_view text, std::uint8_t attr) {
  CellRow row(kCallerColumns, Cell{' ', attr});
  for (std::size_t i = 0; i < text.size(); ++i) row[i].ch = static_cast<std::uint8_t>(text[i]);
  return row;
}

// A prompt fills its whole row in kPromptAttribute but leaves the cursor and the current colour
// alone, which is why the input needs its own line ends after 0x01 and 0x06 0x07.
TEST(DisplayFile, APromptMarksItsRowAndTheTextGoesOnWhereItStood) {
  const std::vector<CellRow> rows = shown(
      "top\r\n\x16\x01\x10\x8A\x01\r\nnext\r\n\x06\x07\r\n\x04"
      "after");
  // Stops here on a wrong count, because the checks below index rows up to 4.
  ASSERT_EQ(rows.size(), 5u) << textView(rows);
  const std::string enter = "[enter] the board waits here for the caller's Enter";
  EXPECT_EQ(rows[1], rowOf(enter, kPromptAttribute));
  CellRow next = rowOf("next", 0x0A);
  // Cells after the four letters were never written, so they hold the default Cell and not the
  // 0x0A colour.
  for (std::size_t i = 4; i < next.size(); ++i) next[i] = Cell{};
  EXPECT_EQ(rows[2], next);
  EXPECT_EQ(rows[3], rowOf("[pause] the board pauses here", kPromptAttribute));
  // The text after the prompt writes over it from where the code stood.
  CellRow more = rowOf("[more] the board asks here whether to go on", kPromptAttribute);
  // "after" covers the five characters "[more", so the row reads "after] the board asks here..."
  // with the first five cells in 0x0A, the colour set before the first prompt.
  for (int i = 0; i < 5; ++i)
    more[static_cast<std::size_t>(i)] = Cell{static_cast<std::uint8_t>("after"[i]), 0x0A};
  EXPECT_EQ(rows[4], more);
}

// Each unknown code here is two bytes long and leaves one cell with its first byte; the second is
// swallowed, so Z, Q and L don't show. 0x06 is known with 0x07 after it but not with 0x02.
TEST(DisplayFile, ACodeItDoesNotKnowIsAMarkedCellAndCounted) {
  DisplayFile file;
  const std::vector<CellRow> rows =
      callerTerminalRows(file.feed("a\x17Zb\x06\x02"
                                   "c\x16\x0E"
                                   "d\x0FQe\x10Lf"));
  EXPECT_EQ(file.unknownCodes(), 5u);
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<Cell> want{
      {'a', 7}, {0x17, kUnknownAttribute}, {'b', 7}, {0x06, kUnknownAttribute},
      {'c', 7}, {0x16, kUnknownAttribute}, {'d', 7}, {0x0F, kUnknownAttribute},
      {'e', 7}, {0x10, kUnknownAttribute}, {'f', 7}};
  // The row goes on past the text, so just the eleven cells written are compared.
  EXPECT_EQ(CellRow(rows[0].begin(), rows[0].begin() + 11), want) << textView(rows);
}

// The search stops at the first ESC or 0x1A, so codes after either don't count. A lone 0x16 isn't
// enough: followed by a space, it is a glyph in plain text.
TEST(DisplayFile, IsKnownByItsCodesBeforeAnyEscape) {
  struct Case {
    std::string bytes;
    bool compiled;
  } cases[] = {
      {"\x0c\r\nLatest news", true},
      {"plain\r\n\x16\x01\x10\x8B"
       "cyan",
       true},
      {"\x16\x08\x01\x01"
       "at home",
       true},
      {"\x1b[0;1;36mcyan\x16\x01\x10\x8B", false},
      {"plain text\r\n", false},
      {"", false},
      {"text\x1A\x0c\x16\x01\x10\x8B", false},
      {"a \x16 glyph, then ESC\x1b[0m", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDisplayFile(c.bytes), c.compiled) << c.bytes;
}

}  // namespace
}  // namespace kavro::view
