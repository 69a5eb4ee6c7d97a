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

/// What the terminal library (libvterm 0.1.4) is fed of bytes that come in
/// pieces, so that no input makes it fail and no cut between two pieces
/// shows: a control sequence of more than 16 parameters overruns the
/// library's table of them, and a UTF-8 character split between two of its
/// writes shows as two '?'. So:
/// - a control sequence (CSI) is held until its final byte and passed whole;
///   colours (SGR) of more than 16 parameters as several sequences of at
///   most 16, which means the same; modes set or reset (SM, RM) as one
///   sequence each, since the library sets only a sequence's first; any
///   other sequence cut to its first 16 parameters; a parameter above 65535
///   counts as 65535;
/// - a UTF-8 character is held until its last byte and passed whole; a
///   malformed one, or one cut off by a control byte, as U+FFFD;
/// - an ESC after which the library would take a control sequence unseen
///   (inside a string or after intermediate bytes) first cancels what was
///   pending (CAN), so that every sequence comes through here;
/// - a DCS string, which changes nothing on the screen, is dropped (its
///   control bytes act), since a status request (DECRQSS) the library does
///   not know makes it print from a bad pointer;
/// - a repeat (REP, CSI b) is passed only after an ASCII character, since
///   the library loops for ever repeating one of no width or none;
/// - the cursor save and restore of the PC's ANSI terminals (CSI s, CSI u),
///   which the library lacks, as the DEC terminals' (ESC 7, ESC 8), which
///   it has (left and right margins off: CSI s then sets none);
/// - NUL and DEL, which the library ignores, are dropped; a NUL ends the
///   library's run of text after each character past ASCII, so that the
///   ASCII after it reads in the character set chosen however it was cut.
class SequenceGuard {
 public:
  SequenceGuard();
  ~SequenceGuard();
  SequenceGuard(SequenceGuard&&) noexcept;
  SequenceGuard& operator=(SequenceGuard&&) noexcept;

  /// The bytes to feed the library for this piece; what is held back comes
  /// with a later one.
  std::string pass(std::string_view bytes);

  /// The most parameters the library holds in one control sequence.
  static constexpr std::size_t kMostParameters = 16;

 private:
  struct State;
  std::unique_ptr<State> state_;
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

  /// The bytes as a terminal gets them, in pieces as they come (see
  /// SequenceGuard).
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
