#pragma once

#include <chrono>
#include <optional>
#include <string>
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

/// What standard output is: File stands for anything else too (a device
/// that is no terminal, say).
enum class OutputKind { Terminal, Pipe, Socket, File };

/// The standard streams as the run finds them, asked once at its start and
/// handed to whoever must know, so that every part decides on the same view.
struct StandardStreams {
  OutputKind output = OutputKind::File;
  bool errorIsTheTerminal = false;  ///< standard error is the terminal on standard output
  bool inputIsTerminal = false;
  std::optional<std::string> term;  ///< TERM, where it is set
  bool inForeground = false;  ///< the run is in the foreground of the terminal on standard output
  std::optional<TerminalSize> size;  ///< of the terminal on standard output, where it says

  /// A reader can leave it full.
  bool outputIsPipe() const { return output == OutputKind::Pipe || output == OutputKind::Socket; }
};
StandardStreams standardStreams();

/// The size of the terminal on standard output now, if it says.
std::optional<TerminalSize> terminalSize();

/// At start: SIGTERM and SIGHUP give the terminal back and end the run by
/// the same signal; SIGTSTP gives it back and stops; SIGCONT takes it again
/// (the console draws the screen again, see continuedCount); SIGWINCH is
/// counted (resizedCount).
void catchTerminalSignals();

/// Takes hold of the console for the run, on the streams as start found
/// them. Output to a terminal goes to a description of our own, so that
/// waiting on it never changes the shell's. Remembers the modes of the
/// terminals on standard input and (screen mode) output, where the run is in
/// their foreground process group; a run in the background never touches
/// the terminal.
void openConsole(const StandardStreams& streams, bool screen);
/// Modes given back, our own description closed. Never fails.
void closeConsole();

/// How the keyboard is set while the program holds the terminal.
enum class KeyModes {
  Run,   ///< keys unechoed and readable at once (so a pause can see them)
  Wait,  ///< the same, and Ctrl-C and Ctrl-\ are keys like any other
};
/// The remembered terminals in these modes, now and after every stop.
void takeTerminalModes(KeyModes which = KeyModes::Run);
/// The modes remembered by openConsole; nothing is retaken after a stop.
void giveBackTerminalModes();
/// What a signal that ends or stops the run writes to give the terminal
/// back: the end of the run's sequence for the screen as it stands.
void prepareRestoreSequence(std::string_view bytes);
/// Grows by one with every SIGCONT: a change means the screen may have been
/// drawn over (by a shell while we were stopped) and must be drawn again.
unsigned continuedCount();
/// Grows by one with every SIGWINCH that reaches the program itself (not
/// the relay of a running command): the terminal may have another size.
unsigned resizedCount();

/// All the bytes, or false once they could not be written (broken pipe, no
/// room on the device, no progress within kConsoleWriteLimit). No write
/// waits on a descriptor that others share.
bool writeConsole(std::string_view bytes);
/// The bell of the controlling terminal (/dev/tty), if there is one.
void soundTerminalBell();

enum class WaitEnd {
  Over,    ///< the time is up, or a key came
  Redraw,  ///< stopped and continued, or resized, meanwhile: draw the
           ///< screen, wait on
};
/// Waits until the deadline, or until a byte arrives on standard input when
/// that is our terminal; bytes waiting at the start do not count, and
/// nothing is read. No deadline: until such a byte alone (at once without a
/// terminal).
WaitEnd pauseUntilKey(std::optional<std::chrono::steady_clock::time_point> deadline);

/// Standard input is a terminal openConsole remembered, and the run is in
/// its foreground now.
bool keyboardInForeground();
/// Keys already typed are discarded.
void discardTypedKeys();
/// Waits for one key and reads it (and the rest of its sequence).
WaitEnd awaitKey();

}  // namespace kavro::host
