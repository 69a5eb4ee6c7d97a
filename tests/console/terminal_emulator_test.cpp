/*
 * Feeds terminal byte streams to TerminalEmulator and compares the cells, cursor, scrolled-off
 * rows and left-over modes it reports with expected values, given in PC colours and code page 437
 * bytes. SequenceGuard is also tested alone: it holds back incomplete input and reshapes what the
 * terminal library cannot take. State carries over from one feed to the next, so a sequence may be
 * split between calls, while forgetWrites and takeScrolledRows start their records afresh. The
 * table tests build a new terminal for each case, so cases do not affect each other.
 */
#include "console/terminal_emulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavro {
namespace {

struct CellAt {
  int row;
  int column;
  Cell cell;
};

// One input with the cells to check and the final cursor. The cursor's third value is true when
// the last column has just been written and the wrap is still to come. Cells not listed are not
// checked.
struct Case {
  const char* name;
  std::string bytes;  // fed to a terminal of 25 rows and 80 columns
  std::vector<CellAt> cells;
  EmulatedCursor cursor;
};

// Colour bytes as the model has them (foreground, background << 4, blink
// 0x80); the default is light grey on black.
constexpr std::uint8_t kGrey = 0x07;

// The colour bytes can be worked out by hand: 34;41 is PC blue 1 on red 4, so 1 | 4 << 4 = 0x41,
// and bold adds 8 to the foreground for 0x49. SGR 33 is PC colour 6, and with blink 0x80 gives
// 0x86. The last glyph of the UTF-8 case is two columns wide, which is why column 5 is blank and
// the cursor ends at 6.
const std::vector<Case> kCases = {
    {"plain text on the default colours",
     "AB",
     {{1, 1, {'A', kGrey}}, {1, 2, {'B', kGrey}}, {1, 3, {' ', kGrey}}},
     {1, 3, false}},
    {"a line end starts the next row at its first column",
     "one\r\ntwo",
     {{1, 1, {'o', kGrey}}, {2, 1, {'t', kGrey}}, {2, 3, {'o', kGrey}}},
     {2, 4, false}},
    // The terminal's blue is 4 and its red 1, the PC's the other way round.
    {"indexed colours in the PC's numbering, bold as the bright half",
     "\x1b[34;41mb\x1b[1mB\x1b[0;94;42mc",
     {{1, 1, {'b', 0x41}}, {1, 2, {'B', 0x49}}, {1, 3, {'c', 0x29}}},
     {1, 4, false}},
    {"reverse swaps the colours, blink sets the top bit",
     "\x1b[7mr\x1b[0;5;33mk",
     {{1, 1, {'r', 0x70}}, {1, 2, {'k', 0x86}}},
     {1, 3, false}},
    {"a colour outside the sixteen as the nearest of them",
     "\x1b[38;2;0;0;230m\x1b[48;2;0;200;0mn",
     {{1, 1, {'n', 0x21}}},
     {1, 2, false}},
    {"UTF-8 glyphs as their code page 437 bytes, others as '?'",
     "\xe2\x96\x88\xc3\xa9\xe2\x82\xac\xe4\xb8\x96",
     {{1, 1, {0xDB, kGrey}},
      {1, 2, {0x82, kGrey}},
      {1, 3, {'?', kGrey}},
      {1, 4, {'?', kGrey}},
      {1, 5, {' ', kGrey}}},
     {1, 6, false}},
    {"an erase fills with the background colour set then",
     "xyz\x1b[44m\x1b[2K",
     {{1, 1, {' ', 0x17}}, {1, 80, {' ', 0x17}}, {2, 1, {' ', kGrey}}},
     {1, 4, false}},
    {"the last column written: the wrap is pending",
     "\x1b[3;79Hst",
     {{3, 79, {'s', kGrey}}, {3, 80, {'t', kGrey}}, {4, 1, {' ', kGrey}}},
     {3, 80, true}},
    {"moved onto the last column: no wrap pending", "\x1b[3;80H", {}, {3, 80, false}},
    {"written past the last column: wrapped onto the next row",
     std::string(81, 'w'),
     {{1, 80, {'w', kGrey}}, {2, 1, {'w', kGrey}}, {2, 2, {' ', kGrey}}},
     {2, 2, false}},
    {"a line end on the last row scrolls",
     "\x1b[25;1Hlast\r\n",
     {{24, 1, {'l', kGrey}}, {25, 1, {' ', kGrey}}},
     {25, 1, false}},
};

TEST(TerminalEmulator, BytesInCellsAndCursorOut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TerminalEmulator terminal(25, 80);
    terminal.feed(c.bytes);
    for (const CellAt& at : c.cells) {
      EXPECT_EQ(terminal.cell(at.row, at.column), at.cell) << at.row << "," << at.column;
    }
    EXPECT_EQ(terminal.finalCursor(), c.cursor);
  }
}

TEST(TerminalEmulator, TellsTheCellsWrittenSinceItForgot) {
  TerminalEmulator terminal(25, 80);
  terminal.feed("before");
  terminal.forgetWrites();
  EXPECT_FALSE(terminal.written(1, 1));
  // Two writes with a cursor move before each. The moves alone mark nothing, so (3, 4) and (3, 6)
  // stay unmarked beside the Z.
  terminal.feed("\x1b[3;5HZ\x1b[10;70Habc");
  EXPECT_TRUE(terminal.written(3, 5));
  EXPECT_FALSE(terminal.written(3, 4));
  EXPECT_FALSE(terminal.written(3, 6));
  for (int column = 70; column <= 72; ++column) EXPECT_TRUE(terminal.written(10, column));
  EXPECT_FALSE(terminal.written(1, 1));
  EXPECT_FALSE(terminal.written(0, 1));
  EXPECT_FALSE(terminal.written(26, 1));
  EXPECT_EQ(terminal.cursorPosition(), std::make_pair(10, 73));
}

TEST(TerminalEmulator, AResizeKeepsTheTextAndMovesTheLastRowAndColumn) {
  TerminalEmulator narrow(25, 80);
  narrow.feed("kept");
  narrow.resize(10, 40);
  EXPECT_EQ(narrow.rows(), 10);
  EXPECT_EQ(narrow.columns(), 40);
  EXPECT_EQ(narrow.cell(1, 1), (Cell{'k', kGrey}));
  EXPECT_EQ(narrow.cell(11, 1), Cell{});  // outside: a blank
  EXPECT_EQ(narrow.cell(1, 41), Cell{});
  // Column 40 must now act as the last one: b lands there and leaves a wrap pending, as column 80
  // would have before the resize.
  narrow.feed("\x1b[10;39Hab");
  EXPECT_EQ(narrow.cell(10, 40), (Cell{'b', kGrey}));
  EXPECT_EQ(narrow.finalCursor(), (EmulatedCursor{10, 40, true}));

  TerminalEmulator wide(25, 80);
  wide.feed("kept");
  wide.resize(30, 100);
  EXPECT_EQ(wide.cell(1, 4), (Cell{'t', kGrey}));
  // Cell (30, 100) did not exist at the old size, so the record of writes has to cover the new
  // rows and columns too.
  wide.forgetWrites();
  wide.feed("\x1b[30;99Hyz");
  EXPECT_TRUE(wide.written(30, 100));
  EXPECT_EQ(wide.cell(30, 100), (Cell{'z', kGrey}));
  EXPECT_EQ(wide.finalCursor(), (EmulatedCursor{30, 100, true}));
}

TEST(TerminalEmulator, KeepsTheRowsThatScrollOffOnlyWhenAsked) {
  TerminalEmulator relay(3, 80);
  relay.feed("1\r\n2\r\n3\r\n4");
  EXPECT_TRUE(relay.takeScrolledRows().empty());

  TerminalEmulator viewer(3, 80);
  viewer.keepScrolledRows();
  // Five lines on three rows push off the first two. Bold turns the default 7 into 15, and on blue
  // 1 that is 0x1F; the cells after the word were never coloured and stay grey.
  viewer.feed("\x1b[1;44mone\x1b[0m\r\ntwo\r\nthree\r\nfour\r\nfive");
  std::vector<std::vector<Cell>> scrolled = viewer.takeScrolledRows();
  ASSERT_EQ(scrolled.size(), 2u);
  ASSERT_EQ(scrolled[0].size(), 80u);
  EXPECT_EQ(scrolled[0][0], (Cell{'o', 0x1F}));
  EXPECT_EQ(scrolled[0][3], (Cell{' ', kGrey}));
  EXPECT_EQ(scrolled[1][2], (Cell{'o', kGrey}));
  EXPECT_EQ(viewer.cell(1, 1), (Cell{'t', kGrey}));  // "three" on the screen
  EXPECT_TRUE(viewer.takeScrolledRows().empty());
}

// What a command leaves switched of the modes the run relies on, and the
// sequences that set it back.
TEST(TerminalEmulator, TellsTheModesLeftSwitched) {
  // screenReset is what leaves the alternate screen; modeResets is what undoes the other modes
  // that are tracked. Both are empty when the bytes leave nothing to undo.
  struct ModeCase {
    const char* name;
    std::string bytes;
    std::string screenReset;
    std::string modeResets;
  };
  // The order is not always the plain reverse of switching: ?1, ?6 and the keypad come back as ?6,
  // keypad, ?1. A soft reset clears insert, origin and keypad modes but leaves mouse reporting on,
  // while a full reset leaves nothing to undo. That last literal is split before its c because
  // \x1bc would be read as a single hexadecimal escape.
  const std::vector<ModeCase> cases = {
      {"nothing switched", "text\x1b[1;31m", "", ""},
      {"insert mode", "\x1b[4h", "", "\x1b[4l"},
      {"switched and back", "\x1b[4h\x1b[?1h\x1b=\x1b[4l\x1b[?1l\x1b>", "", ""},
      {"several in one sequence, and the keypad", "\x1b[?1;6h\x1b=", "", "\x1b[?6l\x1b>\x1b[?1l"},
      {"mouse reporting, last switched first off", "\x1b[?1000;1006h", "",
       "\x1b[?1006l\x1b[?1000l"},
      {"the alternate screen, by the mode that took it", "\x1b[?1049h", "\x1b[?1049l", ""},
      {"the older alternate screen mode", "\x1b[?47h", "\x1b[?47l", ""},
      {"the alternate screen left again", "\x1b[?1049h\x1b[?1049l", "", ""},
      {"modes that are not ours", "\x1b[?2004h\x1b[20h\x1b[?4h", "", ""},
      {"a soft reset", "\x1b[4h\x1b[?6h\x1b=\x1b[?1000h\x1b[!p", "", "\x1b[?1000l"},
      {"a full reset",
       "\x1b[?1049h\x1b[4h\x1b[?1002h\x1b"
       "c",
       "", ""},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalEmulator terminal(25, 80);
    terminal.feed(c.bytes);
    EXPECT_EQ(terminal.screenReset(), c.screenReset);
    EXPECT_EQ(terminal.modeResets(), c.modeResets);
  }
}

// Fed its own way back, the emulator shows the main screen and the cursor
// there, as the terminal does.
TEST(TerminalEmulator, TheWayBackFromTheAlternateScreenShowsTheMainOne) {
  TerminalEmulator terminal(25, 80);
  terminal.feed("main\x1b[?1049h\x1b[2J\x1b[10;10Hfull-screen tool");
  EXPECT_EQ(terminal.cell(1, 1), (Cell{' ', kGrey}));
  // The emulator's own reset bytes go back in as input. Having seen the switch it needs no further
  // reset, and the main screen returns with its text and the cursor just after it.
  terminal.feed(terminal.screenReset());
  EXPECT_EQ(terminal.screenReset(), "");
  EXPECT_EQ(terminal.cell(1, 1), (Cell{'m', kGrey}));
  EXPECT_EQ(terminal.cell(10, 10), (Cell{' ', kGrey}));
  EXPECT_EQ(terminal.finalCursor(), (EmulatedCursor{1, 5, false}));
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Every cell and the cursor, for comparing two terminals.
std::string screenOf(const TerminalEmulator& terminal) {
  std::string screen;
  for (int row = 1; row <= terminal.rows(); ++row) {
    for (int column = 1; column <= terminal.columns(); ++column) {
      const Cell cell = terminal.cell(row, column);
      // Two bytes a cell, character then colour, make 4000 for 25 by 80, so a difference in colour
      // alone shows too. The cursor follows as row,column.
      screen += static_cast<char>(cell.ch);
      screen += static_cast<char>(cell.attr);
    }
  }
  const auto [row, column] = terminal.cursorPosition();
  return screen + std::to_string(row) + "," + std::to_string(column);
}

// What the terminal library cannot take as it comes, and pieces cut
// anywhere: the same screen whole, a byte at a time and in any two pieces.
TEST(TerminalEmulator, TakesWhatTheLibraryCannotInAnyPieces) {
  // The library takes 16 parameters in a sequence, and the first cases go past that. In the
  // second, 14 ones and 38;5 make 16, so a cut there would part 21 from its group; the cut has to
  // fall before the 38. In the third, the 7 that turns autowrap off is parameter 21, so the 85
  // letters stay on row 1. The fourth keeps 16 of 22 parameters, and as a position needs just two
  // it still lands on row 5, column 10.
  const std::vector<Case> cases = {
      {"17 parameters: the colours in two sequences",
       "\x1b[" + repeated("0;", 16) + "31mX\r\n",
       {{1, 1, {'X', 0x04}}},
       {2, 1, false}},
      {"a long SGR cut between its colour groups, never inside one",
       "\x1b[" + repeated("1;", 14) + "38;5;21;48;2;170;0;0mc",
       {{1, 1, {'c', 0x49}}},
       {1, 2, false}},
      {"every mode of a sequence set, beyond 16 too: autowrap off",
       "\x1b[?" + repeated("1;", 20) + "7l" + std::string(85, 'w'),
       {{1, 80, {'w', kGrey}}, {2, 1, {' ', kGrey}}},
       {1, 80, false}},
      {"any other sequence cut to its first 16",
       "\x1b[5;10" + repeated(";1", 20) + "HC",
       {{5, 10, {'C', kGrey}}},
       {5, 11, false}},
      {"characters whole, however cut",
       "\xe2\x94\x80\xe2\x94\x80\xc3\xa9",
       {{1, 1, {0xC4, kGrey}}, {1, 2, {0xC4, kGrey}}, {1, 3, {0x82, kGrey}}},
       {1, 4, false}},
      {"a malformed character one '?', and nothing stray after it",
       "\xe2\x94X\x80\r\n\xc3\xa9",
       {{1, 1, {'?', kGrey}},
        {1, 2, {'X', kGrey}},
        {1, 3, {'?', kGrey}},
        {2, 1, {0x82, kGrey}},
        {2, 2, {' ', kGrey}}},
       {2, 2, false}},
      {"NUL and DEL inside a character",
       std::string("\xe2\x00\x94\x7f\x80", 5),
       {{1, 1, {0xC4, kGrey}}},
       {1, 2, false}},
      {"the PC's cursor save and restore",
       "ab\x1b[s\x1b[5;5HXY\x1b[uZ",
       {{1, 3, {'Z', kGrey}}, {5, 5, {'X', kGrey}}},
       {1, 4, false}},
      {"long strings end, and the text after them shows",
       "\x1b]0;" + std::string(300, 't') + "\x07" + "A\x1bP$q" + std::string(300, 'm') + "\x1b\\B",
       {{1, 1, {'A', kGrey}}, {1, 2, {'B', kGrey}}, {1, 3, {' ', kGrey}}},
       {1, 3, false}},
      // The library prints its answer to a status request it does not know
      // from a bad pointer.
      {"a status request, and strings that an ESC ends",
       "\x1bP$q \x1b\\x\x1b]0;t\x1b[" + repeated("0;", 20) + "31mR\x1bPq\x08\x1b]0;\x07Y",
       {{1, 1, {'x', kGrey}}, {1, 2, {'Y', 0x04}}},
       {1, 3, false}},
      {"a control byte after a string's ESC, then a long sequence",
       "\x1b]0;t\x1b\x01\x1b[" + repeated("0;", 20) + "31mR",
       {{1, 1, {'R', 0x04}}},
       {1, 2, false}},
      {"a sequence or string begun after intermediates",
       "\x1b%P$q \x07\x1b([" + repeated("0;", 20) + "31mR\x1b%]0;t\x07S",
       {{1, 1, {'R', 0x04}}, {1, 2, {'S', 0x04}}},
       {1, 3, false}},
      {"a repeat with nothing the library can repeat is dropped",
       "\x1b[b\xe2\x80\x8b\x1b[bA\x1b[2b\xc3\xa9\x1b[3bZ",
       {{1, 1, {'A', kGrey}}, {1, 3, {'A', kGrey}}, {1, 4, {0x82, kGrey}}, {1, 5, {'Z', kGrey}}},
       {1, 6, false}},
      {"an ESC after intermediates begins afresh",
       "\x1b(\x1b[" + repeated("0;", 20) + "32mG",
       {{1, 1, {'G', 0x02}}},
       {1, 2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalEmulator whole(25, 80);
    whole.feed(c.bytes);
    for (const CellAt& at : c.cells) {
      EXPECT_EQ(whole.cell(at.row, at.column), at.cell) << at.row << "," << at.column;
    }
    const std::string screen = screenOf(whole);
    TerminalEmulator byBytes(25, 80);
    for (char byte : c.bytes) byBytes.feed(std::string_view(&byte, 1));
    EXPECT_EQ(screenOf(byBytes), screen) << "a byte at a time";
    // Both pieces are non-empty at each cut, and ASSERT ends the whole test at the first cut that
    // differs.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      TerminalEmulator pieces(25, 80);
      pieces.feed(std::string_view(c.bytes).substr(0, cut));
      pieces.feed(std::string_view(c.bytes).substr(cut));
      ASSERT_EQ(screenOf(pieces), screen) << "cut after byte " << cut;
    }
    EXPECT_EQ(whole.finalCursor(), c.cursor);
  }
}

TEST(TerminalEmulator, TheGuardPassesTheLibraryAtMostSixteenParameters) {
  SequenceGuard guard;
  // 17 parameters leave as a sequence of 16 zeros and a second one with the 31, which works
  // because colour changes add up from one sequence to the next.
  EXPECT_EQ(guard.pass("\x1b[" + repeated("0;", 16) + "31m"),
            "\x1b[" + repeated("0;", 15) + "0m\x1b[31m");
  // Held until whole, then one sequence; the rest of a long one cut off.
  EXPECT_EQ(guard.pass("\x1b[2;"), "");
  // The held 2; is joined with the rest: 2, 3 and the first 14 of the twenty 4s make 16. The two
  // bytes after H begin a character and stay inside the guard.
  EXPECT_EQ(guard.pass("3" + repeated(";4", 20) + "H\xe2\x94"),
            "\x1b[2;3" + repeated(";4", 14) + "H");
  // The third byte completes the character, which goes out whole with a NUL after it. The length 4
  // keeps that NUL in the expected string.
  EXPECT_EQ(guard.pass("\x80"), std::string("\xe2\x94\x80\0", 4));
}

}  // namespace
}  // namespace kavro
