#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "console/screen.h"
#include "platform/failure.h"
#include "platform/host_process.h"

namespace kavro {

/// Ticks of the 18.2 Hz clock for a pause of n seconds: 18 n + n / 5 rounded.
long long pauseTicks(int seconds);
/// How long pauseSeconds waits; nullopt: until a key alone.
std::optional<std::chrono::milliseconds> pauseLength(int seconds, bool inTicks);

// The program-wide console. start() decides once between screen mode (a
// terminal mirrors the model) and plain-stream mode (bytes to stdout).
// Before start() and after finish() only the model changes: nothing is
// written. Console writes never fail the run: a console that cannot take
// its bytes within host::kConsoleWriteLimit is not written to again.
namespace console {

/// A terminal with fewer rows cannot hold the banner and the text window
/// (rows 6 to 22): it gets the plain stream.
inline constexpr int kFewestScreenRows = 22;

enum class Sink { Screen, Plain };
struct SinkChoice {
  Sink sink;
  host::TerminalSize size;  ///< the model's display: the terminal's, or 25 by 80
  bool operator==(const SinkChoice&) const = default;
};
/// The whole choice of the start: screen mode when standard output is a
/// terminal of at least kFewestScreenRows rows (25 where it does not say),
/// TERM is set and not "dumb", and the run is in the terminal's foreground;
/// the plain stream otherwise.
SinkChoice chooseSink(const host::StandardStreams& streams);

/// Asks the standard streams once and shows the model on the sink they call for.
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
/// The console handed to an outside command for as long as this lives.
/// Made: the terminal as it was at start, the cursor shown at the model's
/// cursor. Ended: the terminal taken over again, the cells the command wrote
/// in the model, output going on where the command left the cursor (as the
/// emulator saw it; the terminal is never asked). A handover the command's
/// start leaves by an exception ends in the destructor, which raises nothing.
class CommandHandover {
 public:
  CommandHandover();
  ~CommandHandover();
  CommandHandover(const CommandHandover&) = delete;
  CommandHandover& operator=(const CommandHandover&) = delete;

  /// Where the command's output goes: in screen mode a pseudo-terminal of
  /// the terminal's size, relayed to it and watched on an emulator; where
  /// standard output is a pipe, relayed through our bounded writes.
  host::CommandOutput output() const;
  /// Takes the console back; may raise, as any console step may.
  void end();

 private:
  bool ended_ = false;
};

/// Bytes past the model, as they are: a command's output relayed where
/// standard output is a pipe. Dropped once the console has been given up.
void writeRaw(std::string_view bytes);

/// The failure report's key is asked for: standard input and output are
/// terminals, and the run is in their foreground.
bool canAwaitKey();
/// The failure report's key: keys already typed are discarded, one key is
/// awaited without echo (Ctrl-C and Ctrl-\ count), typed keys are
/// discarded again.
void awaitKeyPress();

/// The model, for tests and diagnostics.
const Screen& screen();

}  // namespace console
}  // namespace kavro
