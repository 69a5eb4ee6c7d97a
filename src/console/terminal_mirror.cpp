#include "console/terminal_mirror.h"

#include <algorithm>

#include "console/colour_order.h"
#include "console/cp437.h"

namespace kavro {

TerminalMirror::TerminalMirror(int rows, int columns) : rows_(rows), columns_(columns) {}

void TerminalMirror::takeOver(const Screen& screen, int rows, int columns, std::string& out) {
  rows_ = rows;
  columns_ = columns;
  row_ = column_ = 0;
  attribute_ = -1;
  regionTop_ = regionBottom_ = 0;
  out += "\x1b[?7l\x1b[?25l";
  setRegion(screen.windowTop(), screen.windowBottom(), out);
}

void TerminalMirror::apply(const ScreenChange& change, std::string& out) {
  using Kind = ScreenChange::Kind;
  switch (change.kind) {
    case Kind::Put:
      if (change.row > rows_ || change.column > columns_) return;
      moveTo(change.row, change.column, out);
      useAttribute(change.cell.attr, out);
      out += cp437Glyph(change.cell.ch);
      // With autowrap off the last column keeps the cursor; do not guess.
      column_ = change.column < columns_ ? change.column + 1 : 0;
      return;
    case Kind::Blank:
      if (change.row > rows_) return;
      moveTo(change.row, 1, out);
      useAttribute(change.cell.attr, out);
      out += "\x1b[2K";  // erases in the current background
      return;
    case Kind::Scroll:
      if (change.row == change.bottom) {
        apply({Kind::Blank, change.row, 1, change.row, change.cell}, out);
        return;
      }
      setRegion(change.row, change.bottom, out);
      useAttribute(change.cell.attr, out);
      moveTo(change.bottom, 1, out);
      out += '\n';  // at the region's bottom: the region scrolls, nothing else
      column_ = 0;
      return;
    case Kind::Window:
      setRegion(change.row, change.bottom, out);
      return;
    case Kind::Bell:
      return;  // the console sounds it, by build
  }
}

void TerminalMirror::release(const Screen& screen, To to, std::string& out) {
  out += releaseSequence(screen, to);
  row_ = column_ = 0;
  attribute_ = -1;
  regionTop_ = regionBottom_ = 0;
}

std::string TerminalMirror::releaseSequence(const Screen& screen, To to) const {
  // The region first: setting it homes the cursor.
  std::string out = "\x1b[r\x1b[0m";
  // Where a command left text below the cursor, all the text stays above
  // the shell's next line: the cursor goes under it, on a new line at the
  // bottom if need be.
  const bool under = to == To::Shell && screen.lowestCommandRow() > screen.cursorRow();
  const int lowest = under ? std::min(screen.lowestTextRow(), rows_) : 0;
  if (lowest > screen.cursorRow() && lowest < rows_) {
    out += "\x1b[" + std::to_string(lowest + 1) + ";1H";
  } else if (lowest > screen.cursorRow()) {
    out += "\x1b[" + std::to_string(rows_) + ";1H\n";
  } else {
    out += "\x1b[" + std::to_string(std::min(screen.cursorRow(), rows_)) + ";" +
           std::to_string(std::min({screen.cursorColumn(), Screen::kColumns, columns_})) + "H";
  }
  out += "\x1b[?7h\x1b[?25h";
  return out;
}

void TerminalMirror::repaint(const Screen& screen, std::string& out) {
  takeOver(screen, rows_, columns_, out);
  out += "\x1b[0m\x1b[2J";  // also what lies past the model's rows and columns
  const int rows = std::min(rows_, screen.rows());
  const int columns = std::min(columns_, Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      apply({ScreenChange::Kind::Put, row, column, row, screen.cell(row, column)}, out);
    }
  }
  // The next text, and what an erase blanks, in the colour the model holds.
  useAttribute(screen.cellAttribute(), out);
}

void TerminalMirror::cursorAt(const Screen& screen, std::string& out) {
  row_ = 0;
  moveTo(std::min(screen.cursorRow(), rows_),
         std::min({screen.cursorColumn(), Screen::kColumns, columns_}), out);
}

void TerminalMirror::moveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  row_ = row;
  column_ = column;
}

std::string attributeSgr(std::uint8_t attr) {
  int fg = swapRedAndBlue(attr & 0x0F);
  int bg = swapRedAndBlue((attr >> 4) & 0x07);
  return "\x1b[0;" + std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8) + ";" +
         std::to_string(40 + bg) + ((attr & 0x80) ? ";5m" : "m");
}

void TerminalMirror::useAttribute(std::uint8_t attr, std::string& out) {
  if (attr == attribute_) return;
  out += attributeSgr(attr);
  attribute_ = attr;
}

void TerminalMirror::setRegion(int top, int bottom, std::string& out) {
  // One row cannot be a region; its scrolling is done by blanking the row.
  bottom = std::min(bottom, rows_);
  if (top >= bottom) {
    top = 1;
    bottom = rows_;
  }
  if (top == regionTop_ && bottom == regionBottom_) return;
  if (top == 1 && bottom == rows_) {
    out += "\x1b[r";
  } else {
    out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
  }
  regionTop_ = top;
  regionBottom_ = bottom;
  row_ = column_ = 0;  // the region's setting homes the cursor
}

}  // namespace kavro
