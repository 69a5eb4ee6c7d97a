#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace kavro::host {

struct TerminalSize {
  int rows;
  int columns;
  bool operator==(const TerminalSize&) const = default;
};

/// How long a console write may make no progress (a full pipe, a stopped
/// terminal) before the console is given up for the rest of the run.
inline constexpr std::chrono::seconds kConsoleWriteLimit{10};

/// Screen mode: standard output is a terminal and TERM names one that is
/// not "dumb".
bool standardOutputIsScreen();
/// The size of the terminal on standard output, if it says.
std::optional<TerminalSize> terminalSize();

/// Takes hold of the console for the run. Output goes to a description of
/// the terminal of our own (screen mode), so that waiting on it never
/// changes the shell's; otherwise to standard output. Remembers the modes
/// of the terminals on standard input and (screen mode) output.
void openConsole(bool screen);
/// Modes given back, our own description closed. Never fails.
void closeConsole();
/// Typed keys are not echoed and reach the input queue at once (so a pause
/// can see them); only while we are the terminal's foreground job.
void takeTerminalModes();
/// The modes remembered by openConsole.
void giveBackTerminalModes();

/// All the bytes, or false once they could not be written (broken pipe, no
/// room on the device, no progress within kConsoleWriteLimit).
bool writeConsole(std::string_view bytes);
/// The bell of the controlling terminal (/dev/tty), if there is one.
void soundTerminalBell();
/// Waits the length, or until a byte arrives on standard input when that is
/// a terminal; bytes waiting at the start do not count, and nothing is
/// read. nullopt: until such a byte alone (at once without a terminal).
void pauseUntilKey(std::optional<std::chrono::milliseconds> length);

/// The failure report's key: discards keys already typed, waits for one
/// key without echo, discards again.
void awaitKeyPress();

}  // namespace kavro::host
