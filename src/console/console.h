#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/host_process.h"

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
  explicit Screen(int rows = 25);

  int rows() const { return rows_; }
  const Cell& cell(int row, int column) const;
  std::uint8_t cellAttribute() const { return attribute_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }

  void clearScreen();
  void setColour(int foreground, int background, Site site = Site::current());
  void locate(int row, int column, Site site = Site::current());
  /// Each byte by the control-byte table, every other byte as a glyph.
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void setWindow(int top, int bottom, Site site = Site::current());
  void lineEnd();
  void beep();

  /// The cursor where an outside command left it (clamped to the screen);
  /// from below the window one lineEnd brings it back.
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
  std::vector<ScreenChange> changes_;
};

/// The UTF-8 form of a CP437 byte's glyph (0x01-0x1F and 0x7F included).
std::string_view cp437Glyph(std::uint8_t byte);

/// Ticks of the 18.2 Hz clock for a pause of n seconds: 18 n + n / 5 rounded.
long long pauseTicks(int seconds);
/// How long pauseSeconds waits; nullopt: until a key alone.
std::optional<std::chrono::milliseconds> pauseLength(int seconds, bool inTicks);

/// Repeats a Screen's changes on an ECMA-48 terminal of the given size: only
/// what changed is sent, colours as SGR 30-37/90-97/40-47/5, the window as
/// the DECSTBM scroll region. Columns past the terminal's width are left out.
class TerminalMirror {
 public:
  TerminalMirror(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  /// Autowrap off, cursor hidden, scroll region on the window. Also after
  /// an outside command (size as the terminal has it now).
  void takeOver(const Screen& screen, int rows, int columns, std::string& out);
  void apply(const ScreenChange& change, std::string& out);
  /// Cursor shown at the screen's cursor, whole-screen region, attributes
  /// reset, autowrap on; afterwards nothing about the terminal is assumed.
  void release(const Screen& screen, std::string& out);
  /// The bytes of release, without touching what the mirror knows: for a
  /// signal handler to write as it stands.
  std::string releaseSequence(const Screen& screen) const;
  /// The whole screen drawn again, every cell, after someone else wrote on
  /// the terminal (a shell while we were stopped); taken over as by takeOver.
  void repaint(const Screen& screen, std::string& out);

 private:
  void moveTo(int row, int column, std::string& out);
  void useAttribute(std::uint8_t attr, std::string& out);
  void setRegion(int top, int bottom, std::string& out);
  void cursorAt(const Screen& screen, std::string& out);

  int rows_;
  int columns_;
  int row_ = 0;  // terminal cursor; 0: unknown
  int column_ = 0;
  int attribute_ = -1;  // -1: unknown
  int regionTop_ = 0;   // 0: unknown
  int regionBottom_ = 0;
};

// The program-wide console. start() decides once between screen mode (a
// terminal mirrors the model) and plain-stream mode (bytes to stdout).
// Before start() and after finish() only the model changes: nothing is
// written. Console writes never fail the run: a console that cannot take
// its bytes within host::kConsoleWriteLimit is not written to again.
namespace console {

/// A terminal with fewer rows cannot hold the banner and the text window
/// (rows 6 to 22): it gets the plain stream.
inline constexpr int kFewestScreenRows = 22;

void start();
/// End of run: scroll region whole, attributes reset, cursor shown where
/// the last text left it, terminal modes restored. Never fails.
void finish();

void clearScreen();
void setColour(int foreground, int background, Site site = Site::current());
void locate(int row, int column, Site site = Site::current());
void printText(std::string_view text);
void printLine(std::string_view text);
void setWindow(int top, int bottom, Site site = Site::current());
void pauseSeconds(int seconds);
void beep();
/// Before an outside command: the terminal as it was at start, the cursor
/// shown at the model's cursor.
void suspendForCommand();
/// Where the command's output goes: in screen mode a pseudo-terminal of
/// the terminal's size, relayed to it and watched on an emulator; where
/// standard output is a pipe, relayed through our bounded writes.
host::CommandOutput commandOutput();
/// After it: the terminal taken over again, the cells the command wrote in
/// the model, output going on where the command left the cursor (as the
/// emulator saw it; the terminal is never asked).
void resumeAfterCommand();

/// Bytes past the model, as they are: a command's output relayed where
/// standard output is a pipe. Dropped once the console has been given up.
void writeRaw(std::string_view bytes);

/// The failure report's key is asked for: standard input and output are
/// terminals, and the run is in their foreground.
bool canAwaitKey();
/// The failure report's key: keys already typed are discarded, one key is
/// awaited without echo (Ctrl-C and Ctrl-\ count), typed keys are
/// discarded again.
void awaitKeyPress();

/// The model, for tests and diagnostics.
const Screen& screen();

}  // namespace console
}  // namespace kavro
