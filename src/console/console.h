#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "files/failure_report.h"

namespace kavro {

/// One character cell: a CP437 byte and its colour byte
/// (bits 0-3 foreground, 4-6 background, 7 blinking).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

/// The text screen as a plain value: 80 columns, a cursor with a pending
/// wrap at column 81, a scrolling window and the current cell attribute.
/// Testable without a terminal; the console mirrors its changes.
class Screen {
 public:
  static constexpr int kColumns = 80;
  explicit Screen(int rows = 25);

  // ... model operations and accessors: see console.cpp
};

// The program-wide console. start() decides once between screen mode (a
// terminal mirrors the model) and plain-stream mode (bytes to stdout).
namespace console {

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
void suspendForCommand();
void resumeAfterCommand();

/// Before the failure report writes raw bytes: the terminal cursor is put
/// where the model's cursor is.
void prepareForReport();

}  // namespace console
}  // namespace kavro
