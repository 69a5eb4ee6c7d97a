/*
 * Keeps a text screen in memory as a grid of cells with a cursor, a colour byte and a scrolling
 * window. Printed bytes are split into control actions and glyphs, and a line end on the window's
 * bottom row scrolls the window. What alters the picture is also queued as a change, so a mirror
 * can repeat it in order; cells left by a command are stored without one. Rows and columns count
 * from 1.
 */
#include "console/screen.h"

#include <algorithm>
#include <utility>

namespace kavro {
namespace {

// Bytes not listed, such as 0x08 or 0x1B, are stored as glyphs. One added here needs a case in
// control() too, or it is swallowed.
bool isControlByte(std::uint8_t ch) {
  switch (ch) {
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
      return true;
    default:
      return false;
  }
}

}  // namespace

// With 25 rows the window starts as 1 to 24, so the last row stays out of the scrolling.
Screen::Screen(int rows)
    : rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(rows_) * kColumns),
      windowBottom_(std::max(rows_ - 1, 1)) {}

const Cell& Screen::cell(int row, int column) const {
  static const Cell outside{};
  if (row < 1 || row > rows_ || column < 1 || column > kColumns) return outside;
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

namespace {

// Colour is ignored: a row of coloured spaces counts as empty.
bool showsGlyph(const Cell& c) { return c.ch != ' ' && c.ch != 0 && c.ch != 0xFF; }

}  // namespace

int Screen::lowestTextRow() const {
  for (int row = rows_; row >= 1; --row) {
    const Cell* first = &cells_[static_cast<std::size_t>(row - 1) * kColumns];
    if (std::any_of(first, first + kColumns, showsGlyph)) {
      return row;
    }
  }
  return 0;
}

// Unchecked: row 3, column 5 is index 2 * 80 + 4 = 164, and a pending-wrap column of 81 must be
// resolved first.
Cell& Screen::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

void Screen::blankRow(int row) {
  std::fill_n(&at(row, 1), kColumns, Cell{' ', attribute_});
  changes_.push_back({ScreenChange::Kind::Blank, row, 1, row, Cell{' ', attribute_}});
}

void Screen::clearScreen() {
  for (int row = windowTop_; row <= windowBottom_; ++row) blankRow(row);
  // The last row is cleared even when it lies below the window; other rows outside the window keep
  // their text.
  if (windowBottom_ < rows_) blankRow(rows_);
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
}

void Screen::setColour(int foreground, int background, Site site) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raiseFailure(Failure::IllegalFunctionCall, site);
  }
  // Foreground 20 on background 1 gives 4 | 0x10 | 0x80 = 0x94, blinking. Backgrounds 8 to 15 lose
  // their top bit, so 9 is stored as 1.
  attribute_ = static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                         (foreground >= 16 ? 0x80 : 0));
}

void Screen::locate(int row, int column, Site site) {
  bool rowAllowed = (row >= windowTop_ && row <= windowBottom_) || row == rows_;
  if (!rowAllowed || column < 1 || column > kColumns) {
    raiseFailure(Failure::IllegalFunctionCall, site);
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Screen::setWindow(int top, int bottom, Site site) {
  if (top < 1 || top > bottom || bottom > rows_) raiseFailure(Failure::IllegalFunctionCall, site);
  windowTop_ = top;
  windowBottom_ = bottom;
  cursorRow_ = top;
  cursorColumn_ = 1;
  changes_.push_back({ScreenChange::Kind::Window, top, 1, bottom, Cell{}});
}

void Screen::printText(std::string_view text) {
  for (char c : text) {
    auto ch = static_cast<std::uint8_t>(c);
    if (isControlByte(ch)) {
      control(ch);
    } else {
      put(ch);
    }
  }
}

void Screen::printLine(std::string_view text) {
  printText(text);
  lineEnd();
}

void Screen::put(std::uint8_t ch) {
  // The wrap waits for the next glyph, so filling column 80 of the bottom row does not scroll by
  // itself.
  if (cursorColumn_ == kPendingWrap) lineEnd();
  Cell cell{ch, attribute_};
  at(cursorRow_, cursorColumn_) = cell;
  changes_.push_back({ScreenChange::Kind::Put, cursorRow_, cursorColumn_, cursorRow_, cell});
  ++cursorColumn_;
}

void Screen::control(std::uint8_t ch) {
  const bool inWindow = cursorRow_ >= windowTop_ && cursorRow_ <= windowBottom_;
  const bool canGoUp = inWindow && cursorRow_ != windowTop_;
  const bool canGoDown = inWindow && cursorRow_ != windowBottom_;
  switch (ch) {
    case 0x07:
      beep();
      break;
    case 0x09:
      // At least one blank is written: column 1 goes to 9, and column 80 ends with the wrap
      // pending.
      do {
        put(' ');
      } while ((cursorColumn_ - 1) % 8 != 0);
      break;
    case 0x0A:
    case 0x0D:
      lineEnd();
      break;
    case 0x0B:
      cursorRow_ = windowTop_;
      cursorColumn_ = 1;
      break;
    case 0x0C:
      clearScreen();
      break;
    case 0x1C:
      if (cursorColumn_ < kColumns) {
        ++cursorColumn_;
      } else if (canGoDown) {
        ++cursorRow_;
        cursorColumn_ = 1;
      }
      break;
    case 0x1D:
      if (cursorColumn_ > 1) {
        --cursorColumn_;
      } else if (canGoUp) {
        --cursorRow_;
        cursorColumn_ = kColumns;
      }
      break;
    case 0x1E:
      if (canGoUp) --cursorRow_;
      break;
    case 0x1F:
      if (canGoDown) ++cursorRow_;
      break;
  }
}

// With a window of 6 to 22 on 25 rows, row 25 returns to 22 and scrolls, while row 23 just steps
// to 24.
void Screen::lineEnd() {
  cursorColumn_ = 1;
  if (cursorRow_ == windowBottom_) {
    scrollWindow();
  } else if (cursorRow_ == rows_) {
    cursorRow_ = windowBottom_;
    scrollWindow();
  } else {
    ++cursorRow_;
  }
}

void Screen::scrollWindow() {
  // A one-row window has nothing to move, and its next row may lie past the grid.
  if (windowBottom_ > windowTop_) {
    std::copy(&at(windowTop_ + 1, 1), &at(windowBottom_, 1) + kColumns, &at(windowTop_, 1));
  }
  std::fill_n(&at(windowBottom_, 1), kColumns, Cell{' ', attribute_});
  changes_.push_back(
      {ScreenChange::Kind::Scroll, windowTop_, 1, windowBottom_, Cell{' ', attribute_}});
}

void Screen::beep() { changes_.push_back({ScreenChange::Kind::Bell, 0, 0, 0, Cell{}}); }

void Screen::resumeAt(int row, int column) {
  cursorRow_ = std::clamp(row, 1, rows_);
  // Column 81 passes the clamp, which keeps a pending wrap.
  cursorColumn_ = std::clamp(column, 1, kPendingWrap);
  if (cursorRow_ > windowBottom_) lineEnd();
}

void Screen::showCommandCell(int row, int column, Cell cell) {
  if (row < 1 || row > rows_ || column < 1 || column > kColumns) return;
  at(row, column) = cell;
  if (showsGlyph(cell)) lowestCommandRow_ = std::max(lowestCommandRow_, row);
}

void Screen::resetDisplay(int rows) {
  rows_ = std::max(rows, 1);
  lowestCommandRow_ = 0;
  cells_.assign(static_cast<std::size_t>(rows_) * kColumns, Cell{});
  // The current colour survives the reset, although the cells are blanked in the default one.
  if (windowBottom_ > rows_) {
    windowTop_ = 1;
    windowBottom_ = std::max(rows_ - 1, 1);
  }
  changes_.push_back({ScreenChange::Kind::Window, windowTop_, 1, windowBottom_, Cell{}});
  for (int row = 1; row <= rows_; ++row) {
    changes_.push_back({ScreenChange::Kind::Blank, row, 1, row, Cell{}});
  }
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
}

std::vector<ScreenChange> Screen::takeChanges() { return std::exchange(changes_, {}); }

}  // namespace kavro
