#pragma once

#include <sys/types.h>

#include <csignal>
#include <string_view>

namespace kavro::tools {

/// SIGTERM, SIGHUP, SIGINT and SIGQUIT end a tool as they end the run: the
/// program it started is ended first, the temporary files it registered are
/// removed, its line is said on standard error, and it ends by the same
/// signal, so that its caller sees that status. guardedMain sets this up; a
/// tool that waits for a person may still put its own handlers in for that
/// wait and put these back after.
void endOnSignals();

/// A temporary file or folder that a signal ending the tool removes while
/// this lives (a folder only once empty: register its files too). On
/// destruction the path is forgotten, not removed. At most 16 at a time;
/// beyond that a path is not registered.
class SignalLeftover {
 public:
  explicit SignalLeftover(std::string_view path);
  ~SignalLeftover();
  SignalLeftover(const SignalLeftover&) = delete;
  SignalLeftover& operator=(const SignalLeftover&) = delete;

 private:
  int slot_;
};

/// A program the tool started, which a signal ending the tool ends first
/// (SIGTERM, then at most a second for it to go).
class SignalChild {
 public:
  explicit SignalChild(pid_t pid);
  ~SignalChild();
  SignalChild(const SignalChild&) = delete;
  SignalChild& operator=(const SignalChild&) = delete;

 private:
  pid_t previous_;
};

/// The line said when a signal ends the tool while this lives, such as
/// "kavro-edit: NEWS.TXT stays as it was." (a line end is added). The
/// innermost one wins; the one before comes back on destruction.
class SignalLine {
 public:
  explicit SignalLine(std::string_view text);
  ~SignalLine();
  SignalLine(const SignalLine&) = delete;
  SignalLine& operator=(const SignalLine&) = delete;

 private:
  int previous_;
};

/// Holds back the signals that end a tool while this lives, so that a step
/// and its registration (a file made and registered, a child started and
/// registered, a rename and the line that says it) are one to a signal; one
/// that came meanwhile ends the tool once this is gone.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

  /// The mask before, for a child to start with.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_{};
};

}  // namespace kavro::tools
