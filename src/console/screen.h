#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace kavro {

/// One character cell: a CP437 byte and its colour byte
/// (bits 0-3 foreground, 4-6 background, 7 blinking).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

/// One change of a Screen, in the order it happened, for a mirror to repeat.
struct ScreenChange {
  enum class Kind : std::uint8_t {
    Put,     ///< `cell` written at row, column
    Blank,   ///< the whole of `row` blanked with cell.attr
    Scroll,  ///< rows row..bottom moved up one, bottom blanked with cell.attr
    Window,  ///< the text window is now rows row..bottom
    Bell,    ///< the bell sounded
  };
  Kind kind;
  int row = 0;
  int column = 0;
  int bottom = 0;
  Cell cell{};
  bool operator==(const ScreenChange&) const = default;
};

/// The text screen as a plain value: 80 columns, a cursor with a pending
/// wrap at column 81, a scrolling window and the current cell attribute.
/// Testable without a terminal; every change is also recorded for the
/// console's mirrors (takeChanges).
class Screen {
 public:
  static constexpr int kColumns = 80;
  /// The cursor column while a wrap is pending: the last column was
  /// written, the next glyph goes to the start of the next row.
  static constexpr int kPendingWrap = kColumns + 1;
  explicit Screen(int rows = 25);

  int rows() const { return rows_; }
  const Cell& cell(int row, int column) const;
  std::uint8_t cellAttribute() const { return attribute_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }
  /// The lowest row with a glyph other than a blank; 0 on an empty screen.
  int lowestTextRow() const;
  /// The lowest row an outside command left a glyph on; 0 if none.
  int lowestCommandRow() const { return lowestCommandRow_; }

  void clearScreen();
  void setColour(int foreground, int background, Site site = Site::current());
  void locate(int row, int column, Site site = Site::current());
  /// Each byte by the control-byte table, every other byte as a glyph.
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void setWindow(int top, int bottom, Site site = Site::current());
  void lineEnd();
  void beep();

  /// The cursor where an outside command left it (clamped to the screen).
  /// Below the window it then takes one lineEnd, as text printed there
  /// would: from the last row back to the window's bottom row, from a row
  /// above that one row down.
  void resumeAt(int row, int column);
  /// A cell as an outside command left it on the terminal: the model takes
  /// it as it is, with nothing to mirror (the terminal shows it already).
  void showCommandCell(int row, int column, Cell cell);
  /// Another display size: every cell blank in light grey on black, the
  /// window kept where it fits (else rows 1 to rows - 1), cursor at its top.
  void resetDisplay(int rows);

  /// The changes since the last call, oldest first.
  std::vector<ScreenChange> takeChanges();

 private:
  Cell& at(int row, int column);
  void put(std::uint8_t ch);
  void scrollWindow();
  void blankRow(int row);
  void control(std::uint8_t ch);

  int rows_;
  std::vector<Cell> cells_;
  std::uint8_t attribute_ = 0x07;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int windowTop_ = 1;
  int windowBottom_;
  int lowestCommandRow_ = 0;
  std::vector<ScreenChange> changes_;
};

}  // namespace kavro
