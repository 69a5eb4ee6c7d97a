#include "console/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "console/colour_order.h"
#include "console/cp437.h"
#include "console/utf8.h"

namespace kavro {
namespace {

// The PC colour number (0-15) of a cell colour; `fallback` for the default.
int pcColourOf(const VTermScreen* screen, VTermColor colour, bool foreground, int fallback) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return fallback;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return swapRedAndBlue(colour.indexed.idx);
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
      best = swapRedAndBlue(i);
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
    ch = c.width > 1 ? '?' : cp437ByteOf(c.chars[0]).value_or('?');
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

// ---- What the library is fed ----

namespace {

constexpr char kEsc = '\x1b';
constexpr char kCancel = '\x18';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr long kLargestParameter = 65535;
// Beyond these a sequence is cut anyway; they bound what one holds.
constexpr std::size_t kKeptParameters = 256;
constexpr std::size_t kKeptMarks = 15;  // leader and intermediate bytes, as the library

bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

struct Parameter {
  long value = -1;     // -1: not given
  bool colon = false;  // a sub-parameter follows
};

void appendParameters(std::string& out, const std::vector<Parameter>& parameters, std::size_t first,
                      std::size_t end) {
  for (std::size_t i = first; i < end; ++i) {
    if (parameters[i].value >= 0) out += std::to_string(parameters[i].value);
    if (i + 1 < end) out += parameters[i].colon ? ':' : ';';
  }
}

// How many parameters from `first` belong together in an SGR: a colour in
// sub-parameters, or 38/48/58 with 5;n or 2;r;g;b.
std::size_t sgrGroup(const std::vector<Parameter>& p, std::size_t first) {
  std::size_t end = first + 1;
  if (p[first].colon) {
    while (end < p.size() && p[end - 1].colon) ++end;
    return end - first;
  }
  const long v = p[first].value;
  if ((v == 38 || v == 48 || v == 58) && first + 1 < p.size()) {
    if (p[first + 1].value == 5) return std::min<std::size_t>(3, p.size() - first);
    if (p[first + 1].value == 2) return std::min<std::size_t>(5, p.size() - first);
  }
  return 1;
}

}  // namespace

struct SequenceGuard::State {
  enum class Where {
    Text,
    Escape,      // an ESC held
    EscapeTail,  // ESC and intermediates passed: the library's escape
    Control,     // a control sequence held
    String,      // in an OSC or DCS string
  } where = Where::Text;

  std::string character;  // the bytes so far of a UTF-8 character

  enum class Part { Leader, Parameters, Intermediates } part = Part::Leader;
  std::string leader;
  std::vector<Parameter> parameters;
  std::string intermediates;

  bool dropping = false;  // the string is not passed
  bool inString = false;  // the ESC held came in a string
  bool leftRightMargins = false;
  // Whether the last character passed was one the library can repeat: it
  // loops for ever repeating (REP) one of no width, or none at all.
  bool repeatable = false;

  void text(std::string& out, unsigned char c);
  void control(std::string& out, unsigned char c);
  void escape(std::string& out, unsigned char c);
  bool escapeTail(std::string& out, unsigned char c);
  void stringByte(std::string& out, unsigned char c);
  void finishControl(std::string& out, char final);
  void passCharacter(std::string& out, std::string_view bytes);
  void replaceCharacter(std::string& out) {
    if (!character.empty()) passCharacter(out, kReplacement);
    character.clear();
  }
};

// The library reads a run of text that begins with a character past ASCII
// as UTF-8 to its end, one that begins in ASCII in the character set chosen
// (such as the line glyphs of ESC ( 0): so where a piece began would decide
// how the ASCII after such a character reads. A NUL, which the library
// skips, ends the run after every one.
void SequenceGuard::State::passCharacter(std::string& out, std::string_view bytes) {
  out += bytes;
  out += '\0';
  repeatable = false;
}

void SequenceGuard::State::text(std::string& out, unsigned char c) {
  using Form = Utf8Sequence::Form;
  if (!character.empty()) {
    character += static_cast<char>(c);
    const Utf8Sequence sequence = readUtf8(character);
    // An overlong form, a surrogate or a code point past U+10FFFF is broken
    // at its second byte.
    if (sequence.form != Form::Broken && !sequence.outOfRange) {
      if (sequence.form == Form::Whole) {
        passCharacter(out, character);
        character.clear();
      }
      return;
    }
    character.pop_back();
    replaceCharacter(out);
  }
  if (c == kEsc) {
    where = Where::Escape;
  } else if (c < 0x80) {
    out += static_cast<char>(c);
    if (c >= 0x20) repeatable = true;
  } else {
    character += static_cast<char>(c);
    if (readUtf8(character).form == Form::Broken) {  // no lead byte
      character.clear();
      passCharacter(out, kReplacement);
    }
  }
}

void SequenceGuard::State::control(std::string& out, unsigned char c) {
  if (c == kEsc) {
    where = Where::Escape;  // the held sequence is cancelled
    return;
  }
  if (c < 0x20) {
    // Acted on at once, the sequence goes on (CAN and SUB cancel it).
    out += static_cast<char>(c);
    if (c == 0x18 || c == 0x1A) where = Where::Text;
    return;
  }
  if (part == Part::Leader) {
    if (c >= 0x3C && c <= 0x3F) {
      if (leader.size() < kKeptMarks) leader += static_cast<char>(c);
      return;
    }
    part = Part::Parameters;
    parameters.assign(1, Parameter{});
  }
  if (part == Part::Parameters) {
    if (c >= '0' && c <= '9') {
      long& value = parameters.back().value;
      value = std::min(std::max(value, 0L) * 10 + (c - '0'), kLargestParameter);
      return;
    }
    if (c == ':' || c == ';') {
      if (parameters.size() < kKeptParameters) {
        parameters.back().colon = c == ':';
        parameters.emplace_back();
      }
      return;
    }
    part = Part::Intermediates;
  }
  if (isIntermediate(c)) {
    if (intermediates.size() < kKeptMarks) intermediates += static_cast<char>(c);
    return;
  }
  // A final byte ends it; anything else makes it void, as the library has it.
  if (isFinal(c)) finishControl(out, static_cast<char>(c));
  where = Where::Text;
}

void SequenceGuard::State::finishControl(std::string& out, char final) {
  const bool plain = leader.empty() && intermediates.empty();
  const bool bare = parameters.size() == 1 && parameters[0].value < 0;
  if (plain && final == 'b' && !repeatable) return;
  if (plain && bare && final == 's' && !leftRightMargins) {
    out +=
        "\x1b"
        "7";
    return;
  }
  if (plain && bare && final == 'u') {
    out +=
        "\x1b"
        "8";
    return;
  }
  const bool modes =
      (final == 'h' || final == 'l') && intermediates.empty() && (leader.empty() || leader == "?");
  if (modes && leader == "?") {
    for (const Parameter& p : parameters) {
      if (p.value == 69) leftRightMargins = final == 'h';
    }
  }
  auto emit = [&](std::size_t first, std::size_t end) {
    out += kEsc;
    out += '[';
    out += leader;
    appendParameters(out, parameters, first, end);
    out += intermediates;
    out += final;
  };
  const std::size_t count = parameters.size();
  if (modes) {
    // The library sets only the first mode of a sequence: one each.
    for (std::size_t i = 0; i < count; ++i) emit(i, i + 1);
  } else if (count <= kMostParameters) {
    emit(0, count);
  } else if (plain && final == 'm') {
    // Colours apply one after the other: the same in several sequences.
    std::size_t first = 0;
    std::size_t at = 0;
    while (at < count) {
      const std::size_t group = std::min(sgrGroup(parameters, at), kMostParameters);
      if (at + group - first > kMostParameters) {
        emit(first, at);
        first = at;
      }
      at += group;
      if (at - first >= kMostParameters) {
        emit(first, first + kMostParameters);
        first = at = first + kMostParameters;
      }
    }
    if (first < count) emit(first, count);
  } else {
    emit(0, kMostParameters);
  }
}

SequenceGuard::SequenceGuard() : state_(std::make_unique<State>()) {}
SequenceGuard::~SequenceGuard() = default;
SequenceGuard::SequenceGuard(SequenceGuard&&) noexcept = default;
SequenceGuard& SequenceGuard::operator=(SequenceGuard&&) noexcept = default;

// The byte after an ESC.
void SequenceGuard::State::escape(std::string& out, unsigned char c) {
  if (c != kEsc && c < 0x80 && (c >= 0x20 || c == 0x18 || c == 0x1A)) {
    if (inString && dropping && c == '\\') {
      where = Where::Text;
      inString = false;
      return;
    }
    inString = false;
  }
  if (c == '[') {
    where = Where::Control;
    part = State::Part::Leader;
    leader.clear();
    parameters.clear();
    intermediates.clear();
  } else if (c == kEsc || c >= 0x80) {
    // The library waits on for the escape's own byte.
  } else if (c < 0x20) {
    out += static_cast<char>(c);
    if (c == 0x18 || c == 0x1A) where = Where::Text;
  } else if (c == 'P') {
    // A DCS string changes nothing on the screen, and a status request
    // the library does not know makes it print from a bad pointer.
    where = Where::String;
    dropping = true;
  } else {
    out += kEsc;
    out += static_cast<char>(c);
    if (c == 'c') leftRightMargins = false;  // a full reset
    if (isIntermediate(c)) {
      where = Where::EscapeTail;
    } else if (c == ']') {  // the library has no SOS, PM or APC strings
      where = Where::String;
      dropping = false;
    } else {
      where = Where::Text;
    }
  }
}

// A byte after an escape's intermediates; true when it begins anew.
bool SequenceGuard::State::escapeTail(std::string& out, unsigned char c) {
  if (c == kEsc) {
    out += kCancel;
    where = Where::Escape;
  } else if (c == '[' || c == ']' || c == 'P') {
    // The library begins a sequence or a string there all the same, its
    // intermediates forgotten: cancelled here, it begins through here.
    out += kCancel;
    where = Where::Escape;
    return true;
  } else if (c >= 0x80) {
    // The library drops it and waits on.
  } else {
    out += static_cast<char>(c);
    if (c >= 0x30 || c == 0x18 || c == 0x1A) where = Where::Text;
  }
  return false;
}

// A byte in an OSC or DCS string.
void SequenceGuard::State::stringByte(std::string& out, unsigned char c) {
  if (c == 0x07 || c == 0x18 || c == 0x1A) {
    if (!dropping) out += static_cast<char>(c);
    where = Where::Text;
  } else if (c == kEsc) {
    // Ends the string: ESC \ alone, any other escape as it is.
    where = Where::Escape;
    inString = true;
  } else if (c < 0x20 || !dropping) {
    out += static_cast<char>(c);  // a control byte acts inside a string
  }
}

std::string SequenceGuard::pass(std::string_view bytes) {
  State& s = *state_;
  using Where = State::Where;
  std::string out;
  out.reserve(bytes.size() + 16);
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0x00 || c == 0x7F) continue;
    for (bool again = true; again;) {
      again = false;
      switch (s.where) {
        case Where::Text:
          s.text(out, c);
          break;
        case Where::Escape:
          s.escape(out, c);
          break;
        case Where::EscapeTail:
          again = s.escapeTail(out, c);
          break;
        case Where::Control:
          s.control(out, c);
          break;
        case Where::String:
          s.stringByte(out, c);
          break;
      }
    }
  }
  return out;
}

struct TerminalEmulator::Parts {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  VTerm* modes = nullptr;  // a parser alone, fed the same bytes
  LeftModes left;
  SequenceGuard guard;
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
  const std::string guarded = parts_->guard.pass(bytes);
  // In pieces: libvterm keeps a string argument of one call on its stack. A
  // piece ends before a character's first byte, never inside it.
  constexpr std::size_t kPiece = 4096;
  std::string_view rest = guarded;
  while (!rest.empty()) {
    std::size_t size = std::min(rest.size(), kPiece);
    for (int back = 0; back < 3 && size < rest.size() && size > 1 && isUtf8Continuation(rest[size]);
         ++back) {
      --size;
    }
    vterm_input_write(parts_->vt, rest.data(), size);
    vterm_input_write(parts_->modes, rest.data(), size);
    rest.remove_prefix(size);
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
