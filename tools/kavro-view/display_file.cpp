#include "kavro-view/display_file.h"

#include "console/terminal_mirror.h"

namespace kavro::view {
namespace {

constexpr unsigned char kAvatar = 0x16;
constexpr unsigned char kRepeat = 0x19;
constexpr unsigned char kEscaped = 0x10;
constexpr unsigned char kEnd = 0x1A;

bool avatarCode(unsigned char b) { return (b >= 0x01 && b <= 0x08) || b == 0x0F || b == kRepeat; }

}  // namespace

bool isDisplayFile(std::string_view bytes) {
  bytes = bytes.substr(0, 65536);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == kEnd || b == 0x1B) return false;
    if (b == 0x0C) return true;
    if (b == kAvatar && i + 1 < bytes.size() &&
        avatarCode(static_cast<unsigned char>(bytes[i + 1]))) {
      return true;
    }
  }
  return false;
}

std::string DisplayFile::feed(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + piece.size() / 2);
  for (char c : piece) {
    if (state_ == State::Ended) break;
    byte(static_cast<unsigned char>(c), out);
  }
  return out;
}

void DisplayFile::colour(std::uint8_t attr, std::string& out) {
  attr_ = attr;
  out += attributeSgr(attr);
}

void DisplayFile::prompt(std::string_view what, std::string& out) const {
  // The board's prompt stands from the cursor to the row's end until the
  // caller answers; the text goes on where the code stood. No wrap: a
  // prompt near the row's end must not move the rows below.
  out += "\x1b[s\x1b[?7l";
  out += attributeSgr(kPromptAttribute);
  out += what;
  out += "\x1b[K\x1b[?7h\x1b[u";
  out += attributeSgr(attr_);
}

void DisplayFile::unknown(unsigned char first, std::string& out) {
  ++unknownCodes_;
  out += attributeSgr(kUnknownAttribute);
  out += static_cast<char>(first);
  out += attributeSgr(attr_);
  state_ = State::Unknown;
}

void DisplayFile::text(unsigned char b, std::string& out) {
  switch (b) {
    case kEnd:
      state_ = State::Ended;
      return;
    case kAvatar:
      state_ = State::Avatar;
      return;
    case kRepeat:
      state_ = State::RepeatedByte;
      return;
    case 0x0C:
      out += "\x1b[2J";
      return;
    case 0x01:
      prompt("[enter] the board waits here for the caller's Enter", out);
      return;
    case 0x04:
      prompt("[more] the board asks here whether to go on", out);
      return;
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x0B:
      return;
    case 0x06:
      state_ = State::Family;
      return;
    case 0x0F:
    case kEscaped:
    case 0x17:
      unknown(b, out);
      return;
    default:
      out += static_cast<char>(b);
  }
}

/// The byte after an Avatar code's lead-in.
void DisplayFile::avatarCode(unsigned char b, std::string& out) {
  state_ = State::Text;
  switch (b) {
    case 0x01:
      state_ = State::Attribute;
      return;
    case 0x02:
      colour(attr_ | 0x80, out);
      return;
    case 0x03:
      out += "\x1b[A";
      return;
    case 0x04:
      out += "\x1b[B";
      return;
    case 0x05:
      out += "\x1b[D";
      return;
    case 0x06:
      out += "\x1b[C";
      return;
    case 0x07:
      out += "\x1b[K";
      return;
    case 0x08:
      state_ = State::Row;
      return;
    case 0x0F:
      out += "\x1b[J";
      return;
    case kRepeat:
      if (depth_ == 0) {
        state_ = State::PatternLength;
        return;
      }
      break;
    default:
      break;
  }
  // The code is drawn where its first byte stands; the byte after it
  // was its second.
  unknown(kAvatar, out);
  state_ = State::Text;
}

/// The pattern collected, `count` times, read as the file's own bytes.
void DisplayFile::repeatPattern(unsigned count, std::string& out) {
  const std::string pattern = std::move(pattern_);
  ++depth_;
  for (unsigned i = 0; i < count && state_ != State::Ended; ++i) {
    for (char c : pattern) {
      if (state_ == State::Ended) break;
      byte(static_cast<unsigned char>(c), out);
    }
  }
  --depth_;
}

void DisplayFile::byte(unsigned char b, std::string& out) {
  // Whatever a code waits for, a 0x1A ends the file: the compiler never
  // writes one inside a code.
  if (b == kEnd) {
    state_ = State::Ended;
    return;
  }
  switch (state_) {
    case State::Text:
      text(b, out);
      return;
    case State::Avatar:
      avatarCode(b, out);
      return;
    case State::Attribute:
      if (b == kEscaped) {
        state_ = State::EscapedAttribute;
        return;
      }
      state_ = State::Text;
      colour(b, out);
      return;
    case State::EscapedAttribute:
      state_ = State::Text;
      colour(b & 0x7F, out);
      return;
    case State::Row:
      held_ = b;
      state_ = State::Column;
      return;
    case State::Column:
      state_ = State::Text;
      out += "\x1b[" + std::to_string(held_) + ";" + std::to_string(b) + "H";
      return;
    case State::RepeatedByte:
      held_ = b;
      state_ = State::RepeatCount;
      return;
    case State::RepeatCount:
      // The board puts the byte itself, never reading it as a code.
      state_ = State::Text;
      out.append(b, static_cast<char>(held_));
      return;
    case State::PatternLength:
      patternLength_ = b;
      pattern_.clear();
      state_ = patternLength_ == 0 ? State::PatternCount : State::Pattern;
      return;
    case State::Pattern:
      pattern_ += static_cast<char>(b);
      if (pattern_.size() == patternLength_) state_ = State::PatternCount;
      return;
    case State::PatternCount:
      state_ = State::Text;
      repeatPattern(b, out);
      return;
    case State::Family:
      state_ = State::Text;
      if (b == 0x07) {
        prompt("[pause] the board pauses here", out);
        return;
      }
      unknown(0x06, out);
      state_ = State::Text;
      return;
    case State::Unknown:
      state_ = State::Text;
      return;
    case State::Ended:
      return;
  }
}

}  // namespace kavro::view
