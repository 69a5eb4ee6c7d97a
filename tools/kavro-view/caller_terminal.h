#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.h"
#include "console/terminal_emulator.h"

namespace kavro::view {

/// A caller's terminal: the 80 columns a bulletin is made for, and the 25
/// rows of a PC text screen, which cursor addressing counts in.
constexpr int kCallerRows = 25;
constexpr int kCallerColumns = 80;

using CellRow = std::vector<Cell>;

/// A blank on black, whatever its foreground: a cell that shows nothing.
inline bool showsNothing(const Cell& cell) { return cell.ch == ' ' && (cell.attr & 0x70) == 0; }

/// What a caller's ANSI terminal shows of a file of code page 437 text and
/// ANSI sequences, fed piece by piece: every row it showed, those that
/// scroll off the top first, down to the last row that shows anything, each
/// handed to the sink once it is known (a row that shows nothing when one
/// that shows something follows it), so that memory stays flat whatever the
/// file's size. The terminal is a PC's:
/// - the control bytes a terminal acts on (BEL, BS, TAB, LF, CR, ESC) act,
///   NUL is dropped, every other byte shows as its code page 437 glyph;
/// - a clear screen (CSI 2 J) also homes the cursor;
/// - CSI s saves the cursor's place and CSI u takes it back there (the
///   colours stay as they are);
/// - the file ends at its first 0x1A, as a display file does.
class CallerTerminal {
 public:
  using RowSink = std::function<void(const CellRow&)>;
  explicit CallerTerminal(RowSink sink);

  /// The next piece of the file; nothing from its first 0x1A on.
  void feed(std::string_view piece);
  /// Whether the file's 0x1A was met.
  bool ended() const { return ended_; }
  /// Hands on the rows on the screen at the end. Call once, last.
  void finish();

 private:
  void flush();
  bool controlByte(char c);
  void handOn(const CellRow& row);
  void handOnScrolled();

  RowSink sink_;
  TerminalEmulator terminal_;
  std::string bytes_;  // for the terminal, not yet fed
  // A control sequence held until its final byte tells what it is.
  enum class Sequence { None, Escape, Control, LongControl } sequence_ = Sequence::None;
  std::string held_;
  std::string parameters_;
  bool intermediates_ = false;
  std::optional<std::pair<int, int>> saved_;
  std::size_t blankRows_ = 0;  // rows that show nothing, not yet handed on
  bool ended_ = false;
};

/// Every row a caller's terminal shows of the whole file (see CallerTerminal).
std::vector<CellRow> callerTerminalRows(std::string_view ansi);

}  // namespace kavro::view
