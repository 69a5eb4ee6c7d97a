#include "kavro-view/caller_terminal.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"

namespace kavro::view {
namespace {

bool actedOn(unsigned char byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D ||
         byte == 0x1B;
}

// A control sequence longer than this is no cursor save, restore or clear:
// it goes on to the terminal as it comes.
constexpr std::size_t kHeldSequence = 64;

// The terminal takes this much at a time, so that the rows scrolled off
// between two hand-ons stay few.
constexpr std::size_t kFedAtOnce = 4096;

}  // namespace

CallerTerminal::CallerTerminal(RowSink sink)
    : sink_(std::move(sink)), terminal_(kCallerRows, kCallerColumns) {
  terminal_.keepScrolledRows();
}

/// A byte after a control sequence's introducer: true when the sequence
/// took it, false when it stands on its own after the sequence.
bool CallerTerminal::controlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte <= 0x3F) {
    held_ += c;
    if (byte <= 0x2F) {
      intermediates_ = true;
    } else {
      parameters_ += c;
    }
    if (held_.size() > kHeldSequence) {
      bytes_ += held_;
      held_.clear();
      sequence_ = Sequence::LongControl;
    }
    return true;
  }
  sequence_ = Sequence::None;
  const bool bare = parameters_.empty() && !intermediates_;
  if (byte == 's' && bare) {
    flush();
    saved_ = terminal_.cursorPosition();
    held_.clear();
    return true;
  }
  if (byte == 'u' && bare) {
    flush();
    const auto [row, column] = saved_.value_or(std::pair{1, 1});
    bytes_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    held_.clear();
    return true;
  }
  bytes_ += held_;
  held_.clear();
  if (byte >= 0x40 && byte <= 0x7E) {
    bytes_ += c;
    // A PC terminal's clear screen also takes the cursor home.
    if (byte == 'J' && parameters_ == "2" && !intermediates_) bytes_ += "\x1b[H";
    return true;
  }
  return false;
}

void CallerTerminal::feed(std::string_view piece) {
  for (char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (ended_) break;
    if (byte == 0x1A) {
      ended_ = true;
      break;
    }
    if (byte == 0x00) continue;
    if (sequence_ == Sequence::Escape) {
      if (byte == '[') {
        sequence_ = Sequence::Control;
        held_ += c;
        parameters_.clear();
        intermediates_ = false;
        continue;
      }
      bytes_ += held_;
      held_.clear();
      sequence_ = Sequence::None;
    } else if (sequence_ == Sequence::Control) {
      if (controlByte(c)) continue;
    } else if (sequence_ == Sequence::LongControl) {
      if (byte >= 0x20 && byte <= 0x3F) {
        bytes_ += c;
        continue;
      }
      sequence_ = Sequence::None;
      if (byte >= 0x40 && byte <= 0x7E) {
        bytes_ += c;
        continue;
      }
    }
    if (byte == 0x1B) {
      sequence_ = Sequence::Escape;
      held_ = c;
    } else if ((byte >= 0x20 && byte < 0x7F) || actedOn(byte)) {
      bytes_ += c;
    } else {
      bytes_ += cp437Glyph(byte);
    }
    if (bytes_.size() >= kFedAtOnce) flush();
  }
  flush();
}

void CallerTerminal::flush() {
  if (bytes_.empty()) return;
  terminal_.feed(bytes_);
  bytes_.clear();
  handOnScrolled();
}

void CallerTerminal::handOnScrolled() {
  for (const CellRow& row : terminal_.takeScrolledRows()) handOn(row);
}

void CallerTerminal::handOn(const CellRow& row) {
  if (std::all_of(row.begin(), row.end(), showsNothing)) {
    ++blankRows_;
    return;
  }
  const CellRow blank(kCallerColumns);
  for (; blankRows_ > 0; --blankRows_) sink_(blank);
  sink_(row);
}

void CallerTerminal::finish() {
  // A sequence cut off by the file's end is passed on as it stands.
  bytes_ += held_;
  held_.clear();
  sequence_ = Sequence::None;
  flush();
  for (int row = 1; row <= kCallerRows; ++row) {
    CellRow cells(kCallerColumns);
    for (int column = 1; column <= kCallerColumns; ++column) {
      cells[static_cast<std::size_t>(column - 1)] = terminal_.cell(row, column);
    }
    handOn(cells);
  }
}

std::vector<CellRow> callerTerminalRows(std::string_view ansi) {
  std::vector<CellRow> rows;
  CallerTerminal terminal([&rows](const CellRow& row) { rows.push_back(row); });
  terminal.feed(ansi);
  terminal.finish();
  return rows;
}

}  // namespace kavro::view
