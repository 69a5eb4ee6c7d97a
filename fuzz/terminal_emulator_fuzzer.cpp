// libFuzzer target: arbitrary bytes through the console's terminal emulator,
// cut into pieces as a command's output comes. Nothing crashes the terminal
// library, it is never handed a control sequence of more parameters than it
// holds, and where the pieces are cut never changes what it shows.
#include <vterm.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/terminal_emulator.h"

namespace {

using kavro::SequenceGuard;
using kavro::TerminalEmulator;

// The library's own reading of the guarded bytes: it counts a sequence's
// parameters as it fills its table, so a count past the table is the fault.
int countParameters(const char*, const long[], int argcount, const char*, char, void*) {
  if (argcount > static_cast<int>(SequenceGuard::kMostParameters)) std::abort();
  return 1;
}

constexpr VTermParserCallbacks kCounting{
    .text = nullptr,
    .control = nullptr,
    .escape = nullptr,
    .csi = countParameters,
    .osc = nullptr,
    .dcs = nullptr,
    .resize = nullptr,
};

std::string screenOf(TerminalEmulator& terminal) {
  std::string screen;
  for (int row = 1; row <= terminal.rows(); ++row) {
    for (int column = 1; column <= terminal.columns(); ++column) {
      const kavro::Cell cell = terminal.cell(row, column);
      screen += static_cast<char>(cell.ch);
      screen += static_cast<char>(cell.attr);
    }
  }
  for (const auto& row : terminal.takeScrolledRows()) {
    for (const kavro::Cell& cell : row) screen += static_cast<char>(cell.ch);
  }
  const kavro::EmulatedCursor cursor = terminal.finalCursor();
  return screen + std::to_string(cursor.row) + "," + std::to_string(cursor.column) +
         (cursor.wrapPending ? "+" : "") + terminal.screenReset() + terminal.modeResets();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the pieces are cut.
  std::uint32_t cuts = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  SequenceGuard guard;
  const std::string guarded = guard.pass(bytes);
  VTerm* parser = vterm_new(1, 1);
  vterm_set_utf8(parser, 1);
  vterm_parser_set_callbacks(parser, &kCounting, nullptr);
  vterm_input_write(parser, guarded.data(), guarded.size());
  vterm_free(parser);

  TerminalEmulator whole(25, 80);
  whole.keepScrolledRows();
  whole.feed(bytes);

  TerminalEmulator pieces(25, 80);
  pieces.keepScrolledRows();
  for (std::size_t at = 0; at < bytes.size();) {
    cuts = cuts * 1103515245u + 12345u;
    const std::size_t length = 1 + (cuts >> 16) % 97;
    pieces.feed(bytes.substr(at, length));
    at += length;
  }
  if (screenOf(whole) != screenOf(pieces)) std::abort();
  return 0;
}
