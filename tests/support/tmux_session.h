#pragma once

// A real terminal for whole runs: a tmux server of its own on a private
// socket, one pane with an interactive bash in it, typed into with
// send-keys and read back through capture-pane and tmux's own state.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace kavro::test {

/// What tmux itself holds for the pane (display -p): the modes a program
/// may leave set, and the cursor (1-based).
struct TmuxState {
  bool cursorShown;
  int regionTop;  ///< 1-based, as the region's rows
  int regionBottom;
  bool wrap;
  bool alternate;
  bool insert;
  bool keypad;
  bool cursorKeys;
  bool mouse;
  bool origin;
  int cursorRow;
  int cursorColumn;
};

/// The pane as a bash user has it after a program: every mode at its
/// default, the region the whole screen.
bool givenBack(const TmuxState& state, int rows);
std::string describe(const TmuxState& state);

class TmuxSession {
 public:
  /// Whether a tmux program can be started here.
  static bool available();

  /// A pane of rows x cols in `cwd` (TERM screen), its shell with PS1 "$ ",
  /// PATH /usr/bin:/bin and the variables given (nothing else of ours).
  TmuxSession(const std::filesystem::path& cwd,
              const std::vector<std::pair<std::string, std::string>>& env, int rows = 25,
              int cols = 80);
  /// The server ends with everything in it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// The text as typed, then Enter.
  void typeLine(std::string_view text);
  /// Text as typed, without Enter.
  void type(std::string_view text);
  /// One key by tmux's name ("C-z", "Enter", "x").
  void press(std::string_view key);
  /// Waits until the shell shows its next prompt (after the one seen last)
  /// and returns the status of what ended before it ($?).
  int waitForPrompt(std::chrono::milliseconds timeout);
  /// The shell's `stty -g` of its terminal now (typed at its prompt).
  std::string shellModes();

  bool waitForText(std::string_view utf8, std::chrono::milliseconds timeout);
  /// The foreground process group of the pane's terminal when that is a job
  /// of the shell's (its leader is the program started); else -1.
  pid_t foregroundGroup() const;
  /// The signal to that job's leader alone; false (and a test failure) when
  /// there is no such job: nothing else is ever signalled.
  bool signalJob(int signal) const;

  std::string rowText(int row) const;  ///< UTF-8, trailing blanks trimmed
  std::string screenText() const;
  /// The cell's glyph and colours as capture-pane -e shows them.
  CellView cell(int row, int col) const;
  TmuxState state() const;
  void resize(int rows, int cols);

 private:
  std::string tmux(std::vector<std::string> args) const;
  std::vector<std::vector<CellView>> cells() const;

  TempDir own_;
  std::string socket_;
  std::size_t promptsSeen_ = 0;
};

}  // namespace kavro::test
