#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/screen.h"
#include "console/terminal_emulator.h"
#include "console/terminal_mirror.h"
#include "platform/host_process.h"

namespace kavro::console {

/// The console on a screen: a terminal mirrors the model, is drawn again
/// after a stop or a resize, and is handed to outside commands and taken
/// back. Made after host::openConsole, on the streams as the start found
/// them and the terminal's size then.
class ScreenSink {
 public:
  ScreenSink(host::TerminalSize size, const host::StandardStreams& streams);
  ScreenSink(const ScreenSink&) = delete;
  ScreenSink& operator=(const ScreenSink&) = delete;

  /// The terminal taken over, showing the model.
  void started(const Screen& screen);
  /// The terminal given back to the shell.
  void finish(const Screen& screen);
  void prepareRestore(const Screen& screen) const;
  /// After a stop or a resize: the whole screen drawn again. True if it was.
  bool redraw(const Screen& screen);
  /// The model's changes, as they happened.
  void show(Screen& screen);
  void printed(Screen& screen, std::string_view text, bool line);
  void beep(Screen& screen);
  /// The terminal handed to a command, an emulator watching what it shows.
  void suspend(const Screen& screen);
  /// The terminal taken back, the cells the command wrote in the model.
  void resume(Screen& screen);
  /// A pseudo-terminal of the terminal's size, relayed and watched.
  host::CommandOutput commandOutput() const;
  /// The keyboard is the run's (its output is the terminal).
  bool canAwaitKey() const;

 private:
  template <typename Make>
  void writeWhole(const Screen& screen, Make make);
  // The context is the emulator that watches the command (or null).
  static void relay(void* context, std::string_view bytes);
  static void relayResized(void* context, host::TerminalSize size);

  TerminalMirror mirror_;
  host::TerminalSize size_;
  bool errorsToTerminal_;
  bool taken_ = true;   // the terminal is ours (not a command's, not given back)
  unsigned continues_;  // host::continuedCount() when the screen was last whole
  unsigned resizes_;    // host::resizedCount() likewise
  // While an outside command runs: what the terminal shows, fed its output.
  std::unique_ptr<TerminalEmulator> emulator_;
  std::pair<int, int> commandStart_{1, 1};  // the emulator's cursor before it
};

}  // namespace kavro::console
