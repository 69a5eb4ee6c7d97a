/*
 * Drives the Screen model directly, with no terminal attached, and reads back its cells, cursor,
 * window and list of pending changes. Text goes in through printText and printLine, which write at
 * the cursor in the current colours; a line end on the window's bottom row scrolls the window and
 * leaves the rows outside it alone. Rows and columns count from 1, and column 81 stands for a full
 * row whose wrap still waits. Requests out of range come back as a RunFailure.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro {
namespace {

std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int col = 1; col <= Screen::kColumns; ++col) {
    text += static_cast<char>(screen.cell(row, col).ch);
  }
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
  // erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::pair<int, int> cursorOf(const Screen& screen) {
  return {screen.cursorRow(), screen.cursorColumn()};
}

// Every row labelled, the window at 6-22 as the run sets it.
Screen labelledRunScreen() {
  Screen screen(25);
  // locate refuses rows outside the window other than the last, so the window is opened to the
  // whole screen while the labels go in. They are written with printText because a line end on row
  // 25 would scroll them.
  screen.setWindow(1, 25);
  for (int row = 1; row <= 25; ++row) {
    screen.locate(row, 1);
    screen.printText("row" + std::to_string(row));
  }
  screen.setWindow(6, 22);
  return screen;
}

TEST(ScreenTest, StartsWithTheWindowAboveTheLastRowAndLightGreyOnBlack) {
  Screen screen(25);
  EXPECT_EQ(screen.windowTop(), 1);
  EXPECT_EQ(screen.windowBottom(), 24);
  EXPECT_EQ(screen.cellAttribute(), 0x07);
  EXPECT_EQ(cursorOf(screen), std::make_pair(1, 1));
}

TEST(ScreenTest, EightyCharactersFillTheRowAndTheEightyFirstWraps) {
  Screen screen(25);
  screen.printLine(std::string(80, 'a'));
  EXPECT_EQ(cursorOf(screen), std::make_pair(2, 1));  // no empty row between
  EXPECT_EQ(rowText(screen, 1), std::string(80, 'a'));
  EXPECT_EQ(rowText(screen, 2), "");

  Screen wrapped(25);
  wrapped.printText(std::string(80, 'b'));
  EXPECT_EQ(cursorOf(wrapped), std::make_pair(1, 81));  // the wrap waits
  wrapped.printText("c");
  EXPECT_EQ(rowText(wrapped, 1), std::string(80, 'b'));
  EXPECT_EQ(rowText(wrapped, 2), "c");
  EXPECT_EQ(cursorOf(wrapped), std::make_pair(2, 2));
}

TEST(ScreenTest, ALineEndOnTheWindowBottomScrollsOnlyTheWindow) {
  Screen screen = labelledRunScreen();
  screen.locate(22, 1);
  screen.setColour(2, 4);
  // The five letters exactly cover the label row22. The line end then moves rows 7 to 22 up by
  // one, so row 6 shows row7, row 20 shows row21 and the new text ends up on row 21.
  screen.printLine("LAST!");
  EXPECT_EQ(cursorOf(screen), std::make_pair(22, 1));
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(rowText(screen, row), "row" + std::to_string(row));
  for (int row = 6; row <= 20; ++row) {
    EXPECT_EQ(rowText(screen, row), "row" + std::to_string(row + 1));
  }
  EXPECT_EQ(rowText(screen, 21), "LAST!");
  EXPECT_EQ(rowText(screen, 22), "");
  EXPECT_EQ(screen.cell(22, 1).attr, 0x42);  // blanked in the current colours
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(rowText(screen, row), "row" + std::to_string(row));
}

TEST(ScreenTest, LineEndFromOutsideTheWindow) {
  Screen screen = labelledRunScreen();
  screen.locate(25, 5);
  screen.lineEnd();  // from the last row: to the window bottom, scrolling it
  EXPECT_EQ(cursorOf(screen), std::make_pair(22, 1));
  EXPECT_EQ(rowText(screen, 6), "row7");
  EXPECT_EQ(rowText(screen, 25), "row25");

  screen.resumeAt(23, 7);  // below the window, above the last row: one row down
  EXPECT_EQ(cursorOf(screen), std::make_pair(24, 1));
  EXPECT_EQ(rowText(screen, 6), "row7");
  screen.resumeAt(3, 7);  // above the window: stays
  EXPECT_EQ(cursorOf(screen), std::make_pair(3, 7));
  screen.lineEnd();
  EXPECT_EQ(cursorOf(screen), std::make_pair(4, 1));
  // Row 40 and column 200 become row 25 and column 80, and from there the cursor goes to the
  // window bottom, as after a line end on the last row.
  screen.resumeAt(40, 200);  // clamped to the screen
  EXPECT_EQ(cursorOf(screen), std::make_pair(22, 1));
}

TEST(ScreenTest, ClearScreenBlanksTheWindowAndTheLastRowOnly) {
  Screen screen = labelledRunScreen();
  screen.setColour(7, 1);
  screen.clearScreen();
  EXPECT_EQ(cursorOf(screen), std::make_pair(6, 1));
  for (int row = 1; row <= 25; ++row) {
    // Row 25 lies outside the window yet is cleared with it, while rows 23 and 24 keep their text.
    // Blanks take the current colours: 7 on 1 gives 1 << 4 | 7 = 0x17.
    bool blanked = (row >= 6 && row <= 22) || row == 25;
    EXPECT_EQ(rowText(screen, row), blanked ? "" : "row" + std::to_string(row)) << row;
    if (blanked) {
      EXPECT_EQ(screen.cell(row, 80).attr, 0x17) << row;
    }
  }
}

TEST(ScreenTest, TabsStopEveryEightColumnsAndHonourThePendingWrap) {
  Screen screen(25);
  screen.printText("\t");
  EXPECT_EQ(screen.cursorColumn(), 9);
  screen.printText("\t");  // at a stop already: at least one blank
  EXPECT_EQ(screen.cursorColumn(), 17);

  screen.setColour(1, 2);
  // From column 80 a tab has one blank to write and leaves the wrap waiting; the next tab first
  // wraps to row 4, then fills columns 1 to 8 and stops at 9.
  screen.locate(3, 80);
  screen.printText("\t");
  EXPECT_EQ(cursorOf(screen), std::make_pair(3, 81));
  EXPECT_EQ(screen.cell(3, 80), (Cell{' ', 0x21}));
  screen.printText("\t");
  EXPECT_EQ(cursorOf(screen), std::make_pair(4, 9));
  EXPECT_EQ(screen.cell(4, 8), (Cell{' ', 0x21}));
}

// A starting cursor, one byte to print and the cursor expected afterwards. In the table 0x1c to
// 0x1f step right, left, up and down. Stepping past column 80 or column 1 goes on to the
// neighbouring row, as from (10, 80) to (11, 1), but a step that would leave the window does
// nothing, and neither does one from row 25.
struct ControlCase {
  int row, column;
  char byte;
  int wantRow, wantColumn;
};

class ControlByteTest : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlByteTest, MovesTheCursorWithoutWriting) {
  const ControlCase& c = GetParam();
  Screen screen = labelledRunScreen();
  screen.locate(c.row, c.column);
  // Throws away the changes the labelling recorded, so the check below sees what this byte alone
  // caused.
  screen.takeChanges();
  screen.printText(std::string(1, c.byte));
  EXPECT_EQ(cursorOf(screen), std::make_pair(c.wantRow, c.wantColumn));
  if (c.byte != '\x0c' && c.byte != '\n' && c.byte != '\r') {
    EXPECT_TRUE(screen.takeChanges().empty());
  }
}

// Window 6-22 on 25 rows.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlByteTest,
    testing::Values(ControlCase{10, 5, '\x0b', 6, 1}, ControlCase{25, 5, '\x0b', 6, 1},
                    ControlCase{10, 5, '\x0a', 11, 1}, ControlCase{10, 5, '\x0d', 11, 1},
                    ControlCase{10, 5, '\x0c', 6, 1}, ControlCase{10, 5, '\x1c', 10, 6},
                    ControlCase{10, 80, '\x1c', 11, 1}, ControlCase{22, 80, '\x1c', 22, 80},
                    ControlCase{25, 80, '\x1c', 25, 80}, ControlCase{10, 5, '\x1d', 10, 4},
                    ControlCase{10, 1, '\x1d', 9, 80}, ControlCase{6, 1, '\x1d', 6, 1},
                    ControlCase{25, 1, '\x1d', 25, 1}, ControlCase{10, 5, '\x1e', 9, 5},
                    ControlCase{6, 5, '\x1e', 6, 5}, ControlCase{25, 5, '\x1e', 25, 5},
                    ControlCase{10, 5, '\x1f', 11, 5}, ControlCase{22, 5, '\x1f', 22, 5},
                    ControlCase{25, 5, '\x1f', 25, 5}));

TEST(ScreenTest, BellAndGlyphBytes) {
  Screen screen(25);
  // The length is given because the text holds a NUL, at which a plain literal would end. The bell
  // records a change but takes no cell, so the other five bytes fill columns 1 to 5.
  screen.printText(std::string("\x07\x00\x08\x1b\x7f\xff", 6));
  std::vector<ScreenChange> changes = screen.takeChanges();
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[0].kind, ScreenChange::Kind::Bell);
  EXPECT_EQ(screen.cell(1, 1).ch, 0x00);
  EXPECT_EQ(screen.cell(1, 2).ch, 0x08);
  EXPECT_EQ(screen.cell(1, 3).ch, 0x1b);  // shown, never a sequence
  EXPECT_EQ(screen.cell(1, 5).ch, 0xff);
  EXPECT_EQ(cursorOf(screen), std::make_pair(1, 6));
}

TEST(ScreenTest, ColourNumbersBecomeTheCellAttribute) {
  Screen screen(25);
  screen.setColour(9, 0);
  screen.printText("a");
  // 17 is 16 + 1: the 16 becomes the blink bit 0x80 and the 1 the foreground. With background 1 in
  // bits 4 to 6 that makes 0x80 | 0x10 | 0x01 = 0x91.
  screen.setColour(17, 9);  // blinking blue on blue (9 mod 8)
  EXPECT_EQ(screen.cellAttribute(), 0x91);
  screen.setColour(31, 15);
  EXPECT_EQ(screen.cellAttribute(), 0xFF);
  EXPECT_EQ(screen.cell(1, 1).attr, 0x09);  // text keeps the colours it was written with
}

struct RangeCase {
  const char* what;
  void (*call)(Screen&);
};

class RangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, IsAnIllegalFunctionCall) {
  Screen screen(25);
  screen.setWindow(6, 22);
  try {
    GetParam().call(screen);
    ADD_FAILURE() << GetParam().what << " was accepted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.failure, Failure::IllegalFunctionCall) << GetParam().what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RangeTest,
    testing::Values(RangeCase{"colour 32", [](Screen& s) { s.setColour(32, 0); }},
                    RangeCase{"background 16", [](Screen& s) { s.setColour(0, 16); }},
                    RangeCase{"colour -1", [](Screen& s) { s.setColour(-1, 0); }},
                    RangeCase{"row above window", [](Screen& s) { s.locate(5, 1); }},
                    RangeCase{"row below window", [](Screen& s) { s.locate(23, 1); }},
                    RangeCase{"row past screen", [](Screen& s) { s.locate(26, 1); }},
                    RangeCase{"column 0", [](Screen& s) { s.locate(10, 0); }},
                    RangeCase{"column 81", [](Screen& s) { s.locate(10, 81); }},
                    RangeCase{"window top 0", [](Screen& s) { s.setWindow(0, 5); }},
                    RangeCase{"window upside down", [](Screen& s) { s.setWindow(6, 5); }},
                    RangeCase{"window past screen", [](Screen& s) { s.setWindow(1, 26); }}));

// The expected line is worked out as __LINE__ + 2, so the refused locate must stay exactly two
// lines below that constant; a line added between them makes the check fail. The site reported is
// that of the call in this test, not one inside Screen.
TEST(ScreenTest, RangeEdgesAreAcceptedAndFailuresNameTheCaller) {
  Screen screen(25);
  screen.setWindow(6, 22);
  screen.setColour(31, 15);
  screen.locate(25, 80);
  screen.locate(6, 1);
  screen.setWindow(25, 25);
  EXPECT_EQ(cursorOf(screen), std::make_pair(25, 1));
  // Row 1 is outside the window 25..25 and is not the last row.
  const unsigned line = __LINE__ + 2;
  try {
    screen.locate(1, 1);
    ADD_FAILURE() << "locate(1, 1) outside the window was accepted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.failure, Failure::IllegalFunctionCall);
    EXPECT_EQ(failure.site.line(), line);
    EXPECT_TRUE(std::string_view(failure.site.file_name()).ends_with("screen_test.cpp"));
  }
}

TEST(ScreenTest, ResetDisplayBlanksAndKeepsAWindowThatFits) {
  Screen screen = labelledRunScreen();
  screen.setColour(14, 1);
  // The window 6-22 fits into 30 rows and is kept, with the cursor at its top. Cells become
  // default ones, though the current colours stay 14 on 1, which is 0x1E.
  screen.resetDisplay(30);
  EXPECT_EQ(screen.rows(), 30);
  EXPECT_EQ(screen.windowTop(), 6);
  EXPECT_EQ(screen.windowBottom(), 22);
  EXPECT_EQ(cursorOf(screen), std::make_pair(6, 1));
  EXPECT_EQ(screen.cell(1, 1), Cell{});
  EXPECT_EQ(screen.cellAttribute(), 0x1E);
  // Row 22 does not exist on 20 rows, so the window falls back to its starting form, row 1 to the
  // last row but one.
  screen.resetDisplay(20);
  EXPECT_EQ(screen.windowTop(), 1);
  EXPECT_EQ(screen.windowBottom(), 19);
}

}  // namespace
}  // namespace kavro
