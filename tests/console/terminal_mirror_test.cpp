/*
 * Checks that TerminalMirror keeps a terminal showing what a Screen holds. An operation on the
 * Screen records changes, takeChanges hands them over, mirror.apply turns them into bytes, and a
 * libvterm terminal is fed those bytes so that its cells can be compared with the model's. Random
 * operations try this at several sizes; the other tests cover how few bytes are sent, handing the
 * terminal to a command or shell, and repainting after foreign output.
 */
#include "console/terminal_mirror.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/cp437.h"
#include "support/test_support.h"

namespace kavro {
namespace {

using test::VirtualTerminal;

// A Screen and a libvterm terminal fed by its mirror, side by side.
struct Mirrored {
  Screen screen;
  TerminalMirror mirror;
  VirtualTerminal term;
  std::string last;  // bytes of the last sync

  Mirrored(int rows, int cols) : screen(rows), mirror(rows, cols), term(rows, cols) {
    std::string out;
    mirror.takeOver(screen, rows, cols, out);
    term.feed(out);
    screen.clearScreen();  // the terminal's earlier content is not the model's
    sync();
  }

  void sync() {
    // Emptied first so that last holds the bytes of this sync alone and tests can measure them.
    // Changes are applied in the order they were recorded, since a later one builds on the cursor
    // and scrolling of those before it.
    last.clear();
    for (const ScreenChange& change : screen.takeChanges()) mirror.apply(change, last);
    term.feed(last);
  }

  // Every cell the terminal has room for shows the model's glyph and colours.
  void expectSame(const std::string& context) {
    // A 40-column terminal shows part of a row, so just those columns are compared; on one of 132,
    // the columns past 80 have nothing in the model to match.
    int cols = std::min(term.cols(), Screen::kColumns);
    for (int row = 1; row <= screen.rows(); ++row) {
      for (int col = 1; col <= cols; ++col) {
        const Cell& want = screen.cell(row, col);
        test::CellView got = term.cell(row, col);
        // The colour byte is taken apart the way the terminal reports it: 0x9E is foreground 14,
        // background 1 and blinking. Returning after the first mismatch avoids a message for each
        // wrong cell.
        if (got.text != cp437Glyph(want.ch) || got.fg != (want.attr & 0x0F) ||
            got.bg != ((want.attr >> 4) & 0x07) || got.blink != ((want.attr & 0x80) != 0)) {
          ADD_FAILURE() << context << ": cell " << row << "," << col << " shows '" << got.text
                        << "' " << got.fg << "/" << got.bg << (got.blink ? " blink" : "")
                        << ", model has byte " << int(want.ch) << " attr " << int(want.attr) << "\n"
                        << term.screenText();
          return;
        }
      }
    }
  }
};

std::string randomText(std::mt19937& random) {
  static const std::string controls = "\x07\x09\x0a\x0b\x0c\x0d\x1c\x1d\x1e\x1f";
  std::string text;
  int length = std::uniform_int_distribution(0, 120)(random);
  for (int i = 0; i < length; ++i) {
    int pick = std::uniform_int_distribution(0, 99)(random);
    // Of 100 picks, 8 give a control byte, 17 any byte at all and 75 printable ASCII. With up to
    // 120 characters, a text can run past column 80 and wrap.
    if (pick < 8) {
      text += controls[std::uniform_int_distribution<std::size_t>(0, controls.size() - 1)(random)];
    } else if (pick < 25) {
      text += static_cast<char>(std::uniform_int_distribution(0, 255)(random));
    } else {
      text += static_cast<char>(std::uniform_int_distribution(0x20, 0x7e)(random));
    }
  }
  return text;
}

// The picks stay within what Screen accepts, so no RunFailure is expected: rows come from the
// window or are the last row, and a window's bottom is never above its top. The name left in what
// goes into the failure message; it stays empty when case 4 does nothing, three times in four.
void randomOperation(Screen& screen, std::mt19937& random, std::string& what) {
  auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
  switch (pick(0, 9)) {
    case 0:
      what = "clearScreen";
      screen.clearScreen();
      break;
    case 1:
    case 2:
      what = "setColour";
      screen.setColour(pick(0, 31), pick(0, 15));
      break;
    case 3: {
      what = "locate";
      int row = pick(0, 3) == 0 ? screen.rows() : pick(screen.windowTop(), screen.windowBottom());
      screen.locate(row, pick(1, 80));
      break;
    }
    case 4:
      if (pick(0, 3) == 0) {
        what = "setWindow";
        int top = pick(1, screen.rows());
        screen.setWindow(top, pick(top, screen.rows()));
      }
      break;
    case 5:
    case 6:
      what = "printLine";
      screen.printLine(randomText(random));
      break;
    default:
      what = "printText";
      screen.printText(randomText(random));
      break;
  }
}

class TerminalMirrorTest : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TerminalMirrorTest, TheTerminalShowsWhatTheModelHoldsAfterEveryOperation) {
  auto [rows, cols] = GetParam();
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    Mirrored m(rows, cols);
    // Stops at the first failure, because one wrong cell would be reported again by the steps
    // after it.
    for (int step = 0; step < 400 && !testing::Test::HasFailure(); ++step) {
      std::string what;
      randomOperation(m.screen, random, what);
      m.sync();
      m.expectSame("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalMirrorTest,
                         testing::Values(std::make_pair(25, 80), std::make_pair(30, 80),
                                         std::make_pair(25, 40), std::make_pair(24, 132)));

TEST(TerminalMirrorTest, SendsOnlyWhatChanged) {
  Mirrored m(25, 80);
  for (int row = 1; row <= 23; ++row)
    m.screen.printLine("filler text on row " + std::to_string(row));
  m.screen.setWindow(6, 22);
  m.sync();
  m.screen.locate(10, 10);
  m.screen.printText("x");
  m.sync();
  EXPECT_LT(m.last.size(), 32u) << "one character";
  m.screen.printText("y");
  m.sync();
  EXPECT_EQ(m.last, "y");
  m.screen.locate(22, 1);
  m.screen.printLine("bottom");
  m.sync();
  // Sixteen rows of about twenty characters move up, so redrawing them would take some 300 bytes;
  // the limit holds only if the terminal is told to scroll them itself.
  EXPECT_LT(m.last.size(), 40u) << "a window scroll";
  m.expectSame("after the scroll");
  EXPECT_EQ(m.term.rowText(1), "filler text on row 1");
  EXPECT_EQ(m.term.rowText(23), "filler text on row 23");
}

TEST(TerminalMirrorTest, TakesOverAndReleasesTheTerminal) {
  Mirrored m(25, 80);
  m.screen.setWindow(6, 22);
  m.screen.printText("abc");
  m.sync();
  EXPECT_FALSE(m.term.cursorVisible());
  EXPECT_FALSE(m.term.scrollRegionIsWholeScreen());

  std::string out;
  m.mirror.release(m.screen, TerminalMirror::To::Command, out);
  m.term.feed(out);
  EXPECT_TRUE(m.term.cursorVisible());
  EXPECT_TRUE(m.term.scrollRegionIsWholeScreen());
  EXPECT_EQ(m.term.cursor(), std::make_pair(6, 4));
  EXPECT_NE(out.find("\x1b[?7h"), std::string::npos);  // autowrap back
  // Written behind the mirror's back, this z stands where the model will print next. It shows in
  // the terminal's default colour, reported as -1, until d replaces it after the second takeOver
  // in the model's colour 7.
  m.term.feed("z");
  EXPECT_EQ(m.term.cell(6, 4).fg, -1);  // attributes reset, cells keep theirs
  EXPECT_EQ(m.term.cell(6, 3).fg, 7);

  out.clear();
  m.mirror.takeOver(m.screen, 25, 80, out);
  m.screen.printText("d");
  for (const ScreenChange& change : m.screen.takeChanges()) m.mirror.apply(change, out);
  m.term.feed(out);
  EXPECT_FALSE(m.term.cursorVisible());
  EXPECT_EQ(m.term.rowText(6), "abcd");
  EXPECT_EQ(m.term.cell(6, 4).fg, 7);
}

// Given to the shell, the cursor goes under the lowest text a command left
// below it (a new line at the bottom when that is the last row); given to a
// command, it stays where the model has it.
TEST(TerminalMirrorTest, ReleaseToTheShellGoesUnderTheLowestText) {
  struct Case {
    const char* name;
    int textRow;  // a command's text there; 0: none
    TerminalMirror::To to;
    std::pair<int, int> cursor;
    int scrolled;  // rows the terminal scrolled
  };
  using To = TerminalMirror::To;
  // The model's cursor is at (7, 4), after top on row 6 and abc on row 7. Text on row 23 sends the
  // shell to row 24; text on row 25 leaves no row under it, so the terminal scrolls by one and top
  // is then found on row 5.
  for (const Case& c :
       {Case{"nothing below", 0, To::Shell, {7, 4}, 0}, Case{"text above", 3, To::Shell, {7, 4}, 0},
        Case{"text below the window", 23, To::Shell, {24, 1}, 0},
        Case{"text on the last row", 25, To::Shell, {25, 1}, 1},
        Case{"to a command", 25, To::Command, {7, 4}, 0}}) {
    SCOPED_TRACE(c.name);
    Mirrored m(25, 80);
    m.screen.setWindow(6, 22);
    m.screen.printLine("top");
    m.screen.printText("abc");
    m.sync();
    if (c.textRow > 0) {
      // The letter goes to both sides: the model needs it to find the lowest text, and the
      // terminal has to show it.
      m.screen.showCommandCell(c.textRow, 1, Cell{'T', 0x07});
      m.term.feed("\x1b[" + std::to_string(c.textRow) + ";1HT");
    }
    std::string out;
    m.mirror.release(m.screen, c.to, out);
    m.term.feed(out);
    EXPECT_EQ(m.term.cursor(), c.cursor);
    EXPECT_EQ(m.term.rowText(6 - c.scrolled), "top");
    EXPECT_EQ(m.screen.cursorRow(), 7) << "the model keeps its cursor";
  }
}

// After someone else wrote all over the terminal (a shell while we were
// stopped), one repaint shows the model again, and changes go on from there.
TEST(TerminalMirrorTest, RepaintShowsTheModelWhateverTheTerminalShowed) {
  std::mt19937 random(9);
  for (int cols : {80, 100, 60}) {
    SCOPED_TRACE(cols);
    Mirrored m(25, cols);
    m.screen.setWindow(6, 22);
    for (int i = 0; i < 50; ++i) {
      m.screen.setColour(std::uniform_int_distribution(0, 31)(random),
                         std::uniform_int_distribution(0, 7)(random));
      m.screen.printText(randomText(random));
    }
    m.sync();
    // Changes the terminal's state as well as its picture: colours, scroll region, autowrap and
    // cursor visibility are all set back, so repaint has to set up the modes again and not just
    // redraw the cells.
    m.term.feed("\x1b[0m\x1b[r\x1b[?7h\x1b[?25h\x1b[H\x1b[2J[1]+  Stopped\r\n$ fg\r\n");
    std::string out;
    m.mirror.repaint(m.screen, out);
    m.term.feed(out);
    m.expectSame("repainted");
    EXPECT_FALSE(m.term.cursorVisible());
    EXPECT_FALSE(m.term.scrollRegionIsWholeScreen());
    m.screen.printLine("after");
    m.sync();
    m.expectSame("after the repaint");
  }
}

// The repaint leaves the terminal's own colour at the model's current one,
// not at that of the last cell it drew: text written next is in the
// model's colour without another SGR.
TEST(TerminalMirrorTest, RepaintLeavesTheModelsCurrentColourSet) {
  Mirrored m(25, 80);
  m.screen.setColour(12, 1);
  // Puts a cell in 12 on 1 at the very end of the screen, while the current colour then becomes 10
  // on 0. Were that cell's colour left set after the repaint, the raw z below would come out as 12
  // on 1.
  m.screen.locate(25, 80);
  m.screen.printText("x");
  m.screen.setColour(10, 0);
  m.screen.locate(10, 1);
  m.sync();
  std::string out;
  m.mirror.repaint(m.screen, out);
  m.term.feed(out + "\x1b[10;1Hz");
  EXPECT_EQ(m.term.cell(10, 1).fg, 10);
  EXPECT_EQ(m.term.cell(10, 1).bg, 0);
}

}  // namespace
}  // namespace kavro
