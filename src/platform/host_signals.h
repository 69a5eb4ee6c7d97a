#pragma once

#include <signal.h>

namespace kavro::host {

// The program's signals in one place. For the whole run SIGINT, SIGQUIT,
// SIGPIPE and SIGXFSZ are ignored; a started command gets them back at
// their defaults, with nothing blocked. SIGTERM, SIGHUP, SIGTSTP, SIGCONT
// and SIGWINCH are caught for the terminal (host_terminal's handlers, put in
// through catchSignal). SIGCHLD and SIGWINCH reach a command's relay only
// inside its wait.

/// Ignores SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ.
void ignoreTakenOverSignals();

/// The signals a started command gets back at their defaults: the ignored ones.
sigset_t commandDefaultSignals();

/// Puts the handler in for the signal, with SIGTERM, SIGHUP and SIGTSTP
/// held back while it runs and interrupted calls restarted.
void catchSignal(int signal, void (*handler)(int));

/// From a handler: the signal once more at its default, unblocked, so that
/// it ends or stops the program there and then.
void raiseByDefault(int signal);

/// Holds back the caught terminal signals (SIGTERM, SIGHUP, SIGTSTP,
/// SIGCONT) while the main flow changes what their handlers read.
class CaughtSignalsHeld {
 public:
  CaughtSignalsHeld();
  ~CaughtSignalsHeld();
  CaughtSignalsHeld(const CaughtSignalsHeld&) = delete;
  CaughtSignalsHeld& operator=(const CaughtSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

/// While a command's output is relayed: the end of the command and a new
/// size of the terminal arrive only inside the relay's wait (waitMask),
/// each as a flag. The handlers before come back after. The wait lets in
/// what `waitIn` lets in (nullptr: the mask now) and those two.
class RelaySignals {
 public:
  explicit RelaySignals(const sigset_t* waitIn = nullptr);
  ~RelaySignals();
  RelaySignals(const RelaySignals&) = delete;
  RelaySignals& operator=(const RelaySignals&) = delete;

  const sigset_t& waitMask() const { return waitMask_; }
  /// Whether SIGCHLD came since the last ask.
  bool takeChildEnded() const;
  /// Whether SIGWINCH came since the last ask.
  bool takeResized() const;

 private:
  sigset_t previousMask_;
  sigset_t waitMask_;
  struct sigaction previousChild_ {};
  struct sigaction previousResize_ {};
};

}  // namespace kavro::host
