#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace kavro {

/// Where an emulated terminal's cursor stands (1-based). With a wrap
/// pending, the last column was just written and the next character goes
/// to the start of the next row.
struct EmulatedCursor {
  int row;
  int column;
  bool wrapPending;
  bool operator==(const EmulatedCursor&) const = default;
};

/// A terminal of our own, fed the same bytes as the real one while an
/// outside command writes to it, so that what the command did to the screen
/// is known without asking the terminal: where its cursor went and which
/// cells it wrote, in the model's terms.
class TerminalEmulator {
 public:
  TerminalEmulator(int rows, int columns);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  void feed(std::string_view bytes);
  void resize(int rows, int columns);

  /// From here on `written` tells which cells the bytes change.
  void forgetWrites();
  /// Whether the cell was written since forgetWrites (1-based; false outside).
  bool written(int row, int column) const;
  /// The cell as the model holds one: its glyph as the CP437 byte of the
  /// same look ('?' where there is none), its colours as the PC colour byte
  /// (default colours light grey on black, bold as the bright colour).
  Cell cell(int row, int column) const;

  /// The cursor's row and column now (a pending wrap not told).
  std::pair<int, int> cursorPosition() const;
  /// Where the bytes left the cursor. A pending wrap shows only by the next
  /// character, so this writes one: ask it last.
  EmulatedCursor finalCursor();

  /// From here on the rows that scroll off the top are kept, oldest first,
  /// as a terminal's scrollback keeps them (off by default: a relay of a
  /// long command's output must not grow).
  void keepScrolledRows();
  /// The rows kept since the last call, each of `columns()` cells.
  std::vector<std::vector<Cell>> takeScrolledRows();

  /// What sets the terminal back where the bytes left it on the alternate
  /// screen: the same mode's reset; "" on the main screen. Fed here too, it
  /// makes this terminal show the main screen again, as the real one does.
  std::string screenReset() const;
  /// What sets back the other modes the run relies on that the bytes left
  /// switched: insert and origin mode, the keypad and cursor-key modes,
  /// mouse reporting; "" when none is.
  std::string modeResets() const;

 private:
  struct Parts;
  struct Callbacks;
  struct ModeCallbacks;
  void markWritten(int firstRow, int endRow, int firstColumn, int endColumn);

  std::unique_ptr<Parts> parts_;
  std::vector<std::vector<Cell>> scrolledRows_;
  int rows_;
  int columns_;
  // Per row the written columns as one span [first, end); end 0: none.
  // A span may take in a cell between two writes; such a cell still shows
  // what it showed before, so taking it over changes nothing.
  std::vector<std::pair<int, int>> writtenSpans_;
};

}  // namespace kavro
