#include "support/virtual_terminal.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace kavro::test {

struct VirtualTerminal::Parts {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
};

struct VirtualTerminalCallbacks {
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<VirtualTerminal*>(user)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }
  static void output(const char* bytes, std::size_t length, void* user) {
    static_cast<VirtualTerminal*>(user)->replies_.append(bytes, length);
  }
  static constexpr VTermScreenCallbacks screen{
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = settermprop,
      .bell = bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

VirtualTerminal::VirtualTerminal(int rows, int cols)
    : parts_(std::make_unique<Parts>()), rows_(rows), cols_(cols) {
  parts_->vt = vterm_new(rows, cols);
  vterm_set_utf8(parts_->vt, 1);
  vterm_output_set_callback(parts_->vt, VirtualTerminalCallbacks::output, this);
  parts_->state = vterm_obtain_state(parts_->vt);
  parts_->screen = vterm_obtain_screen(parts_->vt);
  vterm_screen_set_callbacks(parts_->screen, &VirtualTerminalCallbacks::screen, this);
  vterm_screen_reset(parts_->screen, 1);
  log_.push_back({{}, rows, cols});
}

VirtualTerminal::~VirtualTerminal() { vterm_free(parts_->vt); }

namespace {

// How many bytes at the end begin a UTF-8 character whose rest is still to come.
std::size_t incompleteTail(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF8   ? 1
                               : byte >= 0xF0 ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void VirtualTerminal::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  // A terminal reads what comes, so a character may arrive in two pieces;
  // libvterm shows a piece as U+FFFD, so the start waits for the rest here.
  std::string whole = std::exchange(cutCharacter_, {});
  whole.append(bytes);
  const std::size_t held = incompleteTail(whole);
  cutCharacter_ = whole.substr(whole.size() - held);
  whole.resize(whole.size() - held);
  if (!whole.empty()) vterm_input_write(parts_->vt, whole.data(), whole.size());
  // Resize entries hold no bytes; runs of output share one entry.
  if (!log_.back().bytes.empty()) {
    log_.back().bytes.append(bytes);
  } else {
    log_.push_back({std::string(bytes), 0, 0});
  }
}

void VirtualTerminal::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(parts_->vt, rows, cols);
  log_.push_back({{}, rows, cols});
}

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The PC colour number of a terminal palette index: SGR numbers red 1 and
// blue 4, the PC the other way round.
int pcColour(int index) {
  if (index < 0 || index > 15) return index;
  return (index & 0x0A) | ((index & 1) << 2) | ((index & 4) >> 2);
}

// libvterm may hand a palette colour back as RGB; find its index again.
int paletteIndex(VTermState* state, VTermColor colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  for (int i = 0; i < 16; ++i) {
    VTermColor entry;
    vterm_state_get_palette_color(state, i, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue) {
      return i;
    }
  }
  return -2;
}

}  // namespace

CellView VirtualTerminal::cell(int row, int col) const {
  CellView view{" ", -1, -1, false};
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    ADD_FAILURE() << "cell " << row << "," << col << " outside " << rows_ << "x" << cols_;
    return view;
  }
  VTermScreenCell c;
  vterm_screen_get_cell(parts_->screen, VTermPos{row - 1, col - 1}, &c);
  if (c.chars[0] == static_cast<std::uint32_t>(-1)) {
    view.text.clear();  // right half of a wide character
  } else if (c.chars[0] != 0) {
    view.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
      appendUtf8(view.text, c.chars[i]);
    }
  }
  view.fg = pcColour(paletteIndex(parts_->state, c.fg, true));
  view.bg = pcColour(paletteIndex(parts_->state, c.bg, false));
  view.blink = c.attrs.blink != 0;
  view.bold = c.attrs.bold != 0;
  view.reverse = c.attrs.reverse != 0;
  return view;
}

std::string VirtualTerminal::rowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += cell(row, col).text;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VirtualTerminal::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += rowText(row) + "\n";
  return text;
}

std::pair<int, int> VirtualTerminal::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(parts_->state, &pos);
  return {pos.row + 1, pos.col + 1};
}

std::unique_ptr<VirtualTerminal> VirtualTerminal::replayed() const {
  auto probe = std::make_unique<VirtualTerminal>(log_.front().rows, log_.front().cols);
  for (std::size_t i = 1; i < log_.size(); ++i) {
    if (log_[i].bytes.empty()) {
      probe->resize(log_[i].rows, log_[i].cols);
    } else {
      // In pieces: libvterm takes one call's bytes on its stack.
      std::string_view bytes = log_[i].bytes;
      for (std::size_t at = 0; at < bytes.size(); at += 16384) probe->feed(bytes.substr(at, 16384));
    }
  }
  return probe;
}

bool VirtualTerminal::scrollRegionIsWholeScreen() const {
  // A copy fed the same history, then: marks on rows 1 and 2, a line feed
  // on the last row. Only a whole-screen region moves row 2 up to row 1.
  std::unique_ptr<VirtualTerminal> probe = replayed();
  std::string marks = "\x1b[?6l\x1b[1;1HP\x1b[2;1HR\x1b[" + std::to_string(rows_) + ";1HQ\n";
  probe->feed(marks);
  return probe->cell(1, 1).text == "R" && probe->cell(rows_ - 1, 1).text == "Q";
}

bool VirtualTerminal::autowrapIsOn() const {
  // Two characters from the last column of row 1: the second lands on row 2
  // only with autowrap.
  std::unique_ptr<VirtualTerminal> probe = replayed();
  probe->feed("\x1b[?6l\x1b[r\x1b[2;1H \x1b[1;" + std::to_string(cols_) + "HAB");
  return probe->cell(2, 1).text == "B";
}

std::string VirtualTerminal::takeReplies() { return std::exchange(replies_, {}); }

}  // namespace kavro::test
