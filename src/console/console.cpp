#include "console/console.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "console/terminal_emulator.h"
#include "platform/build_variant.h"
#include "platform/host_terminal.h"

namespace kavro {
namespace {

constexpr int kPendingWrap = Screen::kColumns + 1;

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

// clang-format off
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

struct Utf8Glyph {
  char bytes[3];
  std::uint8_t length;
};

constexpr std::array<Utf8Glyph, 256> makeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    unsigned cp = kCp437[i];
    Utf8Glyph& g = glyphs[i];
    if (cp < 0x80) {
      g = {{static_cast<char>(cp), 0, 0}, 1};
    } else if (cp < 0x800) {
      g = {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
    } else {
      g = {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))},
           3};
    }
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = makeGlyphs();

}  // namespace

std::string_view cp437Glyph(std::uint8_t byte) {
  return {kGlyphs[byte].bytes, kGlyphs[byte].length};
}

long long pauseTicks(int seconds) {
  long long n = std::max(seconds, 0);
  return 18 * n + n / 5 + (n % 5 >= 3 ? 1 : 0);
}

std::optional<std::chrono::milliseconds> pauseLength(int seconds, bool inTicks) {
  if (seconds <= 0) return std::nullopt;
  if (inTicks) {
    // 18.2 ticks a second: a tick is 10000 / 182 ms.
    return std::chrono::milliseconds((pauseTicks(seconds) * 10000 + 91) / 182);
  }
  long long ms = 1000LL * seconds;
  if (ms > 0xFFFFFFFFLL) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

// ------------------------------------------------------------------ Screen

Screen::Screen(int rows)
    : rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(rows_) * kColumns),
      windowBottom_(std::max(rows_ - 1, 1)) {}

const Cell& Screen::cell(int row, int column) const {
  static const Cell outside{};
  if (row < 1 || row > rows_ || column < 1 || column > kColumns) return outside;
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

Cell& Screen::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

void Screen::blankRow(int row) {
  std::fill_n(&at(row, 1), kColumns, Cell{' ', attribute_});
  changes_.push_back({ScreenChange::Kind::Blank, row, 1, row, Cell{' ', attribute_}});
}

void Screen::clearScreen() {
  for (int row = windowTop_; row <= windowBottom_; ++row) blankRow(row);
  if (windowBottom_ < rows_) blankRow(rows_);
  cursorRow_ = windowTop_;
  cursorColumn_ = 1;
}

void Screen::setColour(int foreground, int background, Site site) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    raiseFailure(Failure::IllegalFunctionCall, site);
  }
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
  cursorColumn_ = std::clamp(column, 1, kPendingWrap);
  if (cursorRow_ > windowBottom_) lineEnd();
}

void Screen::showCommandCell(int row, int column, Cell cell) {
  if (row >= 1 && row <= rows_ && column >= 1 && column <= kColumns) at(row, column) = cell;
}

void Screen::resetDisplay(int rows) {
  rows_ = std::max(rows, 1);
  cells_.assign(static_cast<std::size_t>(rows_) * kColumns, Cell{});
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

// ---------------------------------------------------------- TerminalMirror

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

void TerminalMirror::release(const Screen& screen, std::string& out) {
  out += releaseSequence(screen);
  row_ = column_ = 0;
  attribute_ = -1;
  regionTop_ = regionBottom_ = 0;
}

std::string TerminalMirror::releaseSequence(const Screen& screen) const {
  // The region first: setting it homes the cursor.
  std::string out = "\x1b[r\x1b[0m";
  out += "\x1b[" + std::to_string(std::min(screen.cursorRow(), rows_)) + ";" +
         std::to_string(std::min({screen.cursorColumn(), Screen::kColumns, columns_})) + "H";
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

namespace {

// The PC palette numbers blue 1 and red 4; SGR numbers them the other way
// round (red 1, blue 4): bits 0 and 2 change places.
int sgrColour(int pcColour) {
  return (pcColour & 0x0A) | ((pcColour & 1) << 2) | ((pcColour & 4) >> 2);
}

}  // namespace

void TerminalMirror::useAttribute(std::uint8_t attr, std::string& out) {
  if (attr == attribute_) return;
  int fg = sgrColour(attr & 0x0F);
  int bg = sgrColour((attr >> 4) & 0x07);
  out += "\x1b[0;" + std::to_string(fg < 8 ? 30 + fg : 90 + fg - 8) + ";" +
         std::to_string(40 + bg) + ((attr & 0x80) ? ";5m" : "m");
  attribute_ = attr;
}

void TerminalMirror::setRegion(int top, int bottom, std::string& out) {
  // One row cannot be a region; its scrolling is done by blanking the row.
  if (top >= bottom) {
    top = 1;
    bottom = rows_;
  }
  bottom = std::min(bottom, rows_);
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

// ----------------------------------------------------------------- console

namespace console {
namespace {

enum class Mode { Off, Screen, Plain };

struct ConsoleState {
  Mode mode = Mode::Off;
  kavro::Screen screen;
  TerminalMirror mirror{25, 80};
  host::TerminalSize size{25, 80};
  bool lost = false;       // a write failed: no more console output
  bool taken = false;      // the terminal is ours (not a command's, not given back)
  unsigned continues = 0;  // host::continuedCount() when the screen was last whole
  // While an outside command runs: what the terminal shows, fed its output.
  std::unique_ptr<TerminalEmulator> emulator;
  std::pair<int, int> commandStart{1, 1};  // the emulator's cursor before it
};

ConsoleState& state() {
  static ConsoleState console;
  return console;
}

// What the normal end would write now, ready for a signal that ends or stops
// the run; nothing while the terminal is not ours.
void prepareRestore() {
  ConsoleState& s = state();
  if (s.mode != Mode::Screen || !s.taken) {
    host::prepareRestoreSequence({});
  } else {
    host::prepareRestoreSequence(s.mirror.releaseSequence(s.screen));
  }
}

void emit(std::string_view bytes) {
  ConsoleState& s = state();
  if (s.mode == Mode::Off || s.lost || bytes.empty()) return;
  if (!host::writeConsole(bytes)) s.lost = true;
}

// After a stop the terminal shows what the shell left on it: the whole screen
// is drawn again from the model. True if it was.
bool catchUp() {
  ConsoleState& s = state();
  bool drawn = false;
  while (s.mode == Mode::Screen && s.taken && !s.lost && host::continuedCount() != s.continues) {
    s.continues = host::continuedCount();
    std::string out;
    s.mirror.repaint(s.screen, out);
    emit(out);
    drawn = true;
  }
  return drawn;
}

// A sequence that does not depend on what the terminal shows (take-over,
// release): written after any drawing a stop calls for, and again after one
// that came while it was being written.
template <typename Make>
void emitWhole(Make make) {
  for (int round = 0; round < 3; ++round) {
    catchUp();
    const unsigned continues = host::continuedCount();
    std::string out;
    make(out);
    emit(out);
    if (host::continuedCount() == continues) return;
  }
}

void ringBell() {
  if (buildVariant().beepOnTerminal) {
    host::soundTerminalBell();
  } else {
    emit("\a");
  }
}

// Screen mode: the model's changes go to the terminal as they happened.
void mirrorChanges() {
  ConsoleState& s = state();
  std::vector<ScreenChange> changes = s.screen.takeChanges();
  if (s.mode != Mode::Screen) return;
  std::string out;
  int bells = 0;
  // A screen drawn whole already shows the changes; only the bells are left.
  const bool drawn = catchUp();
  for (const ScreenChange& change : changes) {
    if (change.kind != ScreenChange::Kind::Bell) {
      if (!drawn) s.mirror.apply(change, out);
    } else if (buildVariant().beepOnTerminal) {
      ++bells;
    } else {
      out += '\a';
    }
  }
  emit(out);
  while (bells-- > 0) host::soundTerminalBell();
  catchUp();  // a stop while they were being written
  prepareRestore();
}

std::string plainBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

host::TerminalSize currentSize(host::TerminalSize fallback) {
  return host::terminalSize().value_or(fallback);
}

// The bytes that show the model on a fresh terminal of that size.
std::string drawing(const kavro::Screen& screen, host::TerminalSize size) {
  TerminalMirror painter(size.rows, size.columns);
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= kavro::Screen::kColumns; ++column) {
      painter.apply({ScreenChange::Kind::Put, row, column, row, screen.cell(row, column)}, out);
    }
  }
  return out;
}

// A command's output: to the terminal through our bounded writes, and to
// the emulator that watches it.
void relayCommandOutput(std::string_view bytes) {
  writeRaw(bytes);
  if (state().emulator) state().emulator->feed(bytes);
}

void commandTerminalResized(host::TerminalSize size) {
  if (state().emulator) state().emulator->resize(size.rows, size.columns);
}

// The cells the command wrote go into the model; output goes on where the
// command's cursor stopped. A command that moved no cursor leaves the
// model's own, a pending wrap included.
void takeCommandOutput(TerminalEmulator& emulator, std::pair<int, int> start,
                       kavro::Screen& screen) {
  const int rows = std::min(emulator.rows(), screen.rows());
  const int columns = std::min(emulator.columns(), kavro::Screen::kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      if (emulator.written(row, column)) {
        screen.showCommandCell(row, column, emulator.cell(row, column));
      }
    }
  }
  EmulatedCursor end = emulator.finalCursor();
  if (!end.wrapPending && std::make_pair(end.row, end.column) == start) return;
  screen.resumeAt(end.row, end.wrapPending ? kPendingWrap : end.column);
}

}  // namespace

void start() {
  finish();
  ConsoleState& s = state();
  bool screenMode = host::standardOutputIsScreen();
  s.size = screenMode ? currentSize({25, 80}) : host::TerminalSize{25, 80};
  if (screenMode && s.size.rows < kFewestScreenRows) {
    // The banner and the window of rows 6 to 22 cannot be shown: the texts go
    // out as plain lines instead, so the run still completes.
    screenMode = false;
    s.size = {25, 80};
  }
  s.screen = kavro::Screen(s.size.rows);
  s.mirror = TerminalMirror(s.size.rows, s.size.columns);
  s.lost = false;
  host::openConsole(screenMode);
  s.mode = screenMode ? Mode::Screen : Mode::Plain;
  s.taken = true;
  s.continues = host::continuedCount();
  prepareRestore();
  host::takeTerminalModes();
  if (screenMode) {
    std::string out;
    s.mirror.takeOver(s.screen, s.size.rows, s.size.columns, out);
    emit(out);
  }
}

void finish() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  if (s.mode == Mode::Screen && s.taken) {
    emitWhole([&s](std::string& out) { s.mirror.release(s.screen, out); });
  }
  host::closeConsole();
  s.mode = Mode::Off;
  s.taken = false;
}

void clearScreen() {
  state().screen.clearScreen();
  mirrorChanges();
}

void setColour(int foreground, int background, Site site) {
  state().screen.setColour(foreground, background, site);
}

void locate(int row, int column, Site site) {
  state().screen.locate(row, column, site);
  prepareRestore();
}

void printText(std::string_view text) {
  ConsoleState& s = state();
  s.screen.printText(text);
  if (s.mode == Mode::Plain) {
    s.screen.takeChanges();
    emit(plainBytes(text));
  } else {
    mirrorChanges();
  }
}

void printLine(std::string_view text) {
  ConsoleState& s = state();
  s.screen.printLine(text);
  if (s.mode == Mode::Plain) {
    s.screen.takeChanges();
    emit(plainBytes(text) + "\r\n");
  } else {
    mirrorChanges();
  }
}

void setWindow(int top, int bottom, Site site) {
  state().screen.setWindow(top, bottom, site);
  mirrorChanges();
}

void pauseSeconds(int seconds) {
  ConsoleState& s = state();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (auto length = pauseLength(seconds, buildVariant().pauseInTicks)) {
    deadline = std::chrono::steady_clock::now() + *length;
  }
  // Ctrl-C and Ctrl-\ are keys that end the pause, not signals.
  if (s.mode != Mode::Off) host::takeTerminalModes(host::KeyModes::Wait);
  catchUp();
  while (host::pauseUntilKey(deadline) == host::WaitEnd::Continued) catchUp();
  if (s.mode != Mode::Off) host::takeTerminalModes(host::KeyModes::Run);
}

void beep() {
  ConsoleState& s = state();
  if (s.mode == Mode::Screen) {
    s.screen.beep();
    mirrorChanges();
  } else if (s.mode == Mode::Plain) {
    ringBell();
  }
}

void suspendForCommand() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  if (s.mode == Mode::Screen) {
    std::string out;
    emitWhole([&s, &out](std::string& release) {
      s.mirror.release(s.screen, release);
      out = release;
    });
    // The emulator starts from what the terminal shows now: the model, and
    // the cursor where the release put it.
    s.emulator = std::make_unique<TerminalEmulator>(s.size.rows, s.size.columns);
    s.emulator->feed(drawing(s.screen, s.size) + out);
    s.emulator->forgetWrites();
    s.commandStart = s.emulator->cursorPosition();
  }
  s.taken = false;
  host::giveBackTerminalModes();
  prepareRestore();
}

host::CommandOutput commandOutput() {
  ConsoleState& s = state();
  if (s.mode == Mode::Screen) {
    return {relayCommandOutput, currentSize(s.size), commandTerminalResized};
  }
  // Output to a pipe goes through us, so a reader that stops reading can
  // stall only our bounded console writes, never the command.
  if (host::standardOutputIsPipe()) return {writeRaw, std::nullopt, nullptr};
  return {};
}

void resumeAfterCommand() {
  ConsoleState& s = state();
  if (s.mode == Mode::Off) return;
  host::takeTerminalModes();
  s.taken = true;
  std::unique_ptr<TerminalEmulator> watched = std::move(s.emulator);
  if (s.mode != Mode::Screen) return;
  std::string out;
  host::TerminalSize now = currentSize(s.size);
  // An emulator left at another size (the way back came after the relay
  // ended) cannot tell what the terminal shows: another display as well.
  const bool watchedResized =
      watched && (watched->rows() != s.size.rows || watched->columns() != s.size.columns);
  if (now != s.size || watchedResized) {
    // Another display size: start again on a blank screen of that size.
    s.size = now;
    s.screen.resetDisplay(now.rows);
  } else if (watched) {
    takeCommandOutput(*watched, s.commandStart, s.screen);
  }
  s.mirror.takeOver(s.screen, s.size.rows, s.size.columns, out);
  emit(out);
  // After a stop during the command this draws the whole screen.
  mirrorChanges();
}

void writeRaw(std::string_view bytes) {
  // Also before start(): standard output is where the bytes go then.
  ConsoleState& s = state();
  if (s.lost || bytes.empty()) return;
  if (!host::writeConsole(bytes)) s.lost = true;
}

bool canAwaitKey() { return host::canAwaitKey(); }

void awaitKeyPress() {
  host::discardTypedKeys();
  host::takeTerminalModes(host::KeyModes::Wait);
  catchUp();
  while (host::awaitKey() == host::WaitEnd::Continued) catchUp();
  host::takeTerminalModes(host::KeyModes::Run);
  host::discardTypedKeys();
}

const kavro::Screen& screen() { return state().screen; }

}  // namespace console
}  // namespace kavro
