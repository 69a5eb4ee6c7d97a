/*
 * Sets how signals are handled and which are blocked, for the program itself and for the wait on a
 * started command. The two scoped classes save the state they find and put it back when destroyed,
 * so nested ones must end in reverse order. The handlers a relay puts in for SIGCHLD and SIGWINCH
 * only set flags, which the take methods read and clear; the flags belong to the whole process, so
 * two relays at once would take each other's.
 */
#include "platform/host_signals.h"

namespace kavro::host {
namespace {

// The signals the program takes over; a started command gets them back.
constexpr int kTakenOver[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// SIGWINCH is caught as well but left out here: its handler only counts and reads none of the
// guarded data.
constexpr int kCaught[] = {SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

volatile sig_atomic_t childEnded = 0;
volatile sig_atomic_t terminalResized = 0;

void noteChildEnded(int) { childEnded = 1; }
void noteResized(int) { terminalResized = 1; }

}  // namespace

void ignoreTakenOverSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kTakenOver) ::sigaction(signal, &ignore, nullptr);
}

sigset_t commandDefaultSignals() {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kTakenOver) sigaddset(&defaults, signal);
  return defaults;
}

void catchSignal(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

void raiseByDefault(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  // A signal is blocked while its own handler runs, so without this the raise would stay pending
  // until the handler returned.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

CaughtSignalsHeld::CaughtSignalsHeld() {
  sigset_t caught;
  sigemptyset(&caught);
  for (int signal : kCaught) sigaddset(&caught, signal);
  ::sigprocmask(SIG_BLOCK, &caught, &before_);
}

CaughtSignalsHeld::~CaughtSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

RelaySignals::RelaySignals(const sigset_t* waitIn) {
  childEnded = 0;
  terminalResized = 0;
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGCHLD);
  sigaddset(&held, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &held, &previousMask_);
  waitMask_ = waitIn != nullptr ? *waitIn : previousMask_;
  // Taken out even where the caller's mask blocks them, or the wait would not be woken by the
  // command's end.
  sigdelset(&waitMask_, SIGCHLD);
  sigdelset(&waitMask_, SIGWINCH);
  struct sigaction note {};
  sigemptyset(&note.sa_mask);
  // Without this flag a child that merely stops would set childEnded too.
  note.sa_flags = SA_NOCLDSTOP;
  note.sa_handler = noteChildEnded;
  ::sigaction(SIGCHLD, &note, &previousChild_);
  note.sa_handler = noteResized;
  ::sigaction(SIGWINCH, &note, &previousResize_);
}

RelaySignals::~RelaySignals() {
  // Handlers first: a signal still pending goes to the one it belongs to.
  ::sigaction(SIGCHLD, &previousChild_, nullptr);
  ::sigaction(SIGWINCH, &previousResize_, nullptr);
  ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool RelaySignals::takeChildEnded() const {
  if (!childEnded) return false;
  childEnded = 0;
  return true;
}

bool RelaySignals::takeResized() const {
  if (!terminalResized) return false;
  terminalResized = 0;
  return true;
}

}  // namespace kavro::host
