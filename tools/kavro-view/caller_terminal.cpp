#include "kavro-view/caller_terminal.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/terminal_emulator.h"

namespace kavro::view {
namespace {

bool actedOn(unsigned char byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D ||
         byte == 0x1B;
}

}  // namespace

std::string terminalBytes(std::string_view ansi) {
  std::string bytes;
  bytes.reserve(ansi.size() + ansi.size() / 2);
  // Where a control sequence stands: its parameters are looked at for the
  // one a caller's terminal does otherwise than libvterm.
  enum class Sequence { None, Escape, Control } sequence = Sequence::None;
  std::string parameters;
  for (char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1A) break;
    if (byte == 0x00) continue;
    if ((byte >= 0x20 && byte < 0x7F) || actedOn(byte)) {
      bytes += c;
    } else {
      bytes += cp437Glyph(byte);
    }
    if (byte == 0x1B) {
      sequence = Sequence::Escape;
    } else if (sequence == Sequence::Escape) {
      sequence = byte == '[' ? Sequence::Control : Sequence::None;
      parameters.clear();
    } else if (sequence == Sequence::Control) {
      if (byte >= 0x30 && byte <= 0x3F) {
        parameters += c;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        // A PC terminal's clear screen also takes the cursor home.
        if (byte == 'J' && parameters == "2") bytes += "\x1b[H";
        sequence = Sequence::None;
      }
    }
  }
  return bytes;
}

std::vector<CellRow> callerTerminalRows(std::string_view ansi) {
  TerminalEmulator terminal(kCallerRows, kCallerColumns);
  terminal.keepScrolledRows();
  terminal.feed(terminalBytes(ansi));

  std::vector<CellRow> rows = terminal.takeScrolledRows();
  for (int row = 1; row <= kCallerRows; ++row) {
    CellRow cells(kCallerColumns);
    for (int column = 1; column <= kCallerColumns; ++column) {
      cells[static_cast<std::size_t>(column - 1)] = terminal.cell(row, column);
    }
    rows.push_back(std::move(cells));
  }
  while (!rows.empty() && std::all_of(rows.back().begin(), rows.back().end(), showsNothing)) {
    rows.pop_back();
  }
  return rows;
}

}  // namespace kavro::view
