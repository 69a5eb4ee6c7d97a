#include "console/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "console/cp437.h"

namespace kavro {
namespace {

// The code point of a glyph given as UTF-8 (at most three bytes here).
char32_t decodeGlyph(std::string_view utf8) {
  auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
  };
  if (utf8.size() == 1) return byte(0);
  if (utf8.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

using GlyphIndex = std::array<std::pair<char32_t, std::uint8_t>, 256>;

// Code point to CP437 byte, sorted for a binary search. The blank is both
// 0x00 and 0x20: the later one, 0x20, is kept.
const GlyphIndex& glyphIndex() {
  static const GlyphIndex index = [] {
    GlyphIndex pairs{};
    for (int b = 0; b < 256; ++b) {
      pairs[b] = {decodeGlyph(cp437Glyph(static_cast<std::uint8_t>(b))),
                  static_cast<std::uint8_t>(b)};
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
  }();
  return index;
}

std::uint8_t cp437Byte(std::uint32_t codePoint) {
  const GlyphIndex& index = glyphIndex();
  auto past =
      std::upper_bound(index.begin(), index.end(), codePoint,
                       [](std::uint32_t cp, const auto& entry) { return cp < entry.first; });
  if (past == index.begin() || (past - 1)->first != codePoint) return '?';
  return (past - 1)->second;
}

// The PC palette numbers blue 1 and red 4; the terminal's the other way round.
int pcColour(int index) { return (index & 0x0A) | ((index & 1) << 2) | ((index & 4) >> 2); }

// The PC colour number (0-15) of a cell colour; `fallback` for the default.
int pcColourOf(const VTermScreen* screen, VTermColor colour, bool foreground, int fallback) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return fallback;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return pcColour(colour.indexed.idx);
  }
  // Any other colour: the nearest of the sixteen.
  vterm_screen_convert_color_to_rgb(screen, &colour);
  int best = fallback;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_color_indexed(&entry, static_cast<std::uint8_t>(i));
    vterm_screen_convert_color_to_rgb(screen, &entry);
    long dr = entry.rgb.red - colour.rgb.red;
    long dg = entry.rgb.green - colour.rgb.green;
    long db = entry.rgb.blue - colour.rgb.blue;
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = pcColour(i);
    }
  }
  return best;
}

// A libvterm cell as the model holds one.
Cell modelCell(const VTermScreen* screen, const VTermScreenCell& c) {
  std::uint8_t ch = ' ';
  // 0: erased; -1: the right half of a wide glyph, which CP437 cannot show.
  if (c.chars[0] == static_cast<std::uint32_t>(-1)) {
    ch = ' ';
  } else if (c.chars[0] != 0) {
    ch = c.width > 1 ? '?' : cp437Byte(c.chars[0]);
  }
  int fg = pcColourOf(screen, c.fg, true, 7);
  int bg = pcColourOf(screen, c.bg, false, 0);
  if (c.attrs.bold && fg < 8) fg += 8;
  if (c.attrs.reverse) std::swap(fg, bg);
  return Cell{
      ch, static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (c.attrs.blink ? 0x80 : 0))};
}

// The modes a command may leave switched that the run relies on, as the
// fed bytes left them; the emulator's own state does not tell them.
struct LeftModes {
  bool insert = false;
  bool origin = false;
  int alternate = 0;  // 47, 1047 or 1049 while the other screen is on
  bool keypad = false;
  bool cursorKeys = false;
  std::vector<int> mouse;  // mouse modes on, in the order they came
};

constexpr int kMouseModes[] = {9, 1000, 1001, 1002, 1003, 1005, 1006, 1015, 1016};

void setPrivateMode(LeftModes& m, long mode, bool on) {
  switch (mode) {
    case 1:
      m.cursorKeys = on;
      return;
    case 6:
      m.origin = on;
      return;
    case 47:
    case 1047:
    case 1049:
      m.alternate = on ? static_cast<int>(mode) : 0;
      return;
    default:
      break;
  }
  if (std::find(std::begin(kMouseModes), std::end(kMouseModes), mode) == std::end(kMouseModes)) {
    return;
  }
  std::erase(m.mouse, static_cast<int>(mode));
  if (on) m.mouse.push_back(static_cast<int>(mode));
}

std::string privateModeOff(int mode) { return "\x1b[?" + std::to_string(mode) + "l"; }

}  // namespace

struct TerminalEmulator::Parts {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  VTerm* modes = nullptr;  // a parser alone, fed the same bytes
  LeftModes left;
};

struct TerminalEmulator::ModeCallbacks {
  static int csi(const char* leader, const long args[], int argcount, const char* intermed,
                 char command, void* user) {
    LeftModes& m = *static_cast<LeftModes*>(user);
    const std::string_view lead = leader == nullptr ? "" : leader;
    const std::string_view between = intermed == nullptr ? "" : intermed;
    if (lead.empty() && between == "!" && command == 'p') {
      // A soft reset: the modes of the keyboard and the cursor back, the
      // screen and the mouse as they are.
      m.insert = m.origin = m.keypad = m.cursorKeys = false;
      return 1;
    }
    if ((command != 'h' && command != 'l') || !between.empty()) return 1;
    for (int i = 0; i < argcount; ++i) {
      if (CSI_ARG_IS_MISSING(args[i])) continue;
      const long mode = CSI_ARG(args[i]);
      if (lead.empty() && mode == 4) {
        m.insert = command == 'h';
      } else if (lead == "?") {
        setPrivateMode(m, mode, command == 'h');
      }
    }
    return 1;
  }
  static int escape(const char* bytes, std::size_t length, void* user) {
    LeftModes& m = *static_cast<LeftModes*>(user);
    const std::string_view sequence(bytes, length);
    if (sequence == "=") {
      m.keypad = true;
    } else if (sequence == ">") {
      m.keypad = false;
    } else if (sequence == "c") {
      m = LeftModes{};  // a full reset
    }
    return 1;
  }
  static constexpr VTermParserCallbacks parser{
      .text = nullptr,
      .control = nullptr,
      .escape = escape,
      .csi = csi,
      .osc = nullptr,
      .dcs = nullptr,
      .resize = nullptr,
  };
};

struct TerminalEmulator::Callbacks {
  static int damage(VTermRect rect, void* user) {
    static_cast<TerminalEmulator*>(user)->markWritten(rect.start_row, rect.end_row, rect.start_col,
                                                      rect.end_col);
    return 1;
  }
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* emulator = static_cast<TerminalEmulator*>(user);
    std::vector<Cell> row(static_cast<std::size_t>(emulator->columns_));
    for (int i = 0; i < columns && i < emulator->columns_; ++i) {
      row[static_cast<std::size_t>(i)] = modelCell(emulator->parts_->screen, cells[i]);
    }
    emulator->scrolledRows_.push_back(std::move(row));
    return 1;
  }
  static constexpr VTermScreenCallbacks screen{
      .damage = damage,
      .moverect = nullptr,  // a moved rectangle comes as damage
      .movecursor = nullptr,
      .settermprop = nullptr,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  // The same with the rows that scroll off the top kept. Only on request:
  // a scrollback callback also changes what libvterm does on a resize.
  static constexpr VTermScreenCallbacks keepingScrolled = [] {
    VTermScreenCallbacks callbacks = screen;
    callbacks.sb_pushline = pushLine;
    return callbacks;
  }();
};

TerminalEmulator::TerminalEmulator(int rows, int columns)
    : parts_(std::make_unique<Parts>()),
      rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      writtenSpans_(static_cast<std::size_t>(rows_)) {
  parts_->vt = vterm_new(rows_, columns_);
  vterm_set_utf8(parts_->vt, 1);
  parts_->state = vterm_obtain_state(parts_->vt);
  parts_->screen = vterm_obtain_screen(parts_->vt);
  // A command that switches to the other screen and back leaves this one.
  vterm_screen_enable_altscreen(parts_->screen, 1);
  vterm_screen_set_callbacks(parts_->screen, &Callbacks::screen, this);
  vterm_screen_reset(parts_->screen, 1);
  parts_->modes = vterm_new(1, 1);
  vterm_set_utf8(parts_->modes, 1);
  vterm_parser_set_callbacks(parts_->modes, &ModeCallbacks::parser, &parts_->left);
  forgetWrites();
}

TerminalEmulator::~TerminalEmulator() {
  vterm_free(parts_->modes);
  vterm_free(parts_->vt);
}

void TerminalEmulator::feed(std::string_view bytes) {
  // In pieces: libvterm keeps a string argument of one call on its stack.
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string_view piece = bytes.substr(at, kPiece);
    vterm_input_write(parts_->vt, piece.data(), piece.size());
    vterm_input_write(parts_->modes, piece.data(), piece.size());
  }
}

void TerminalEmulator::resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  writtenSpans_.resize(static_cast<std::size_t>(rows_));
  vterm_set_size(parts_->vt, rows_, columns_);
}

void TerminalEmulator::forgetWrites() {
  std::fill(writtenSpans_.begin(), writtenSpans_.end(), std::pair<int, int>{0, 0});
}

void TerminalEmulator::markWritten(int firstRow, int endRow, int firstColumn, int endColumn) {
  endRow = std::min(endRow, rows_);
  for (int row = std::max(firstRow, 0); row < endRow; ++row) {
    auto& [first, end] = writtenSpans_[static_cast<std::size_t>(row)];
    if (end == 0) {
      first = firstColumn;
      end = endColumn;
    } else {
      first = std::min(first, firstColumn);
      end = std::max(end, endColumn);
    }
  }
}

bool TerminalEmulator::written(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return false;
  const auto& [first, end] = writtenSpans_[static_cast<std::size_t>(row - 1)];
  return column - 1 >= first && column - 1 < end;
}

Cell TerminalEmulator::cell(int row, int column) const {
  VTermScreenCell c{};
  if (row < 1 || row > rows_ || column < 1 || column > columns_ ||
      !vterm_screen_get_cell(parts_->screen, VTermPos{row - 1, column - 1}, &c)) {
    return Cell{};
  }
  return modelCell(parts_->screen, c);
}

void TerminalEmulator::keepScrolledRows() {
  vterm_screen_set_callbacks(parts_->screen, &Callbacks::keepingScrolled, this);
}

std::vector<std::vector<Cell>> TerminalEmulator::takeScrolledRows() {
  return std::exchange(scrolledRows_, {});
}

std::pair<int, int> TerminalEmulator::cursorPosition() const {
  VTermPos pos;
  vterm_state_get_cursorpos(parts_->state, &pos);
  return {pos.row + 1, pos.col + 1};
}

EmulatedCursor TerminalEmulator::finalCursor() {
  VTermPos pos;
  vterm_state_get_cursorpos(parts_->state, &pos);
  EmulatedCursor cursor{pos.row + 1, pos.col + 1, false};
  if (cursor.column == columns_) {
    // On the last column: a pending wrap takes the next character to the
    // next row, otherwise it stays on this one.
    vterm_input_write(parts_->vt, "X", 1);
    VTermPos after;
    vterm_state_get_cursorpos(parts_->state, &after);
    cursor.wrapPending = after.col != pos.col || after.row != pos.row;
  }
  return cursor;
}

std::string TerminalEmulator::screenReset() const {
  return parts_->left.alternate != 0 ? privateModeOff(parts_->left.alternate) : "";
}

std::string TerminalEmulator::modeResets() const {
  const LeftModes& m = parts_->left;
  std::string out;
  if (m.insert) out += "\x1b[4l";
  if (m.origin) out += privateModeOff(6);
  if (m.keypad) out += "\x1b>";
  if (m.cursorKeys) out += privateModeOff(1);
  for (auto mode = m.mouse.rbegin(); mode != m.mouse.rend(); ++mode) out += privateModeOff(*mode);
  return out;
}

}  // namespace kavro
