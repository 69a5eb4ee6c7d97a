#include "platform/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_descriptor.h"
#include "platform/host_signals.h"

namespace kavro::host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMostTerminals = 2;  // standard input's and standard output's
constexpr std::size_t kRestoreMost = 96;

struct Terminal {
  int fd;
  termios found;   // as the run found it
  termios active;  // ours, taken again after a stop
};

// What the signal handlers read: plain data and lock-free atomics. The modes
// change only with those signals blocked; the restore sequence through two
// slots, so that a handler always finds a whole one.
struct SignalShared {
  Terminal terminals[kMostTerminals];
  int terminalCount;
  int outFd;
  char restore[2][kRestoreMost];
  std::size_t restoreLength[2];
  std::atomic<int> restoreSlot;
  std::atomic<bool> holding;  // the terminals are in our modes
  std::atomic<unsigned> continued;
  std::atomic<unsigned> resized;
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

constinit SignalShared shared{{}, 0, STDOUT_FILENO, {}, {0, 0}, 0, false, 0u, 0u};

struct HostConsole {
  FileDescriptor own;   // our own open of the terminal on standard output
  bool socket = false;  // standard output is a socket
};

HostConsole& hostConsole() {
  static HostConsole console;
  return console;
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Changing the modes of a terminal we do not own in the foreground would
// stop us (SIGTTOU) and upset the job that does own it.
bool inForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

void remember(int fd) {
  struct stat info;
  termios modes;
  if (!::isatty(fd) || !inForeground(fd) || ::fstat(fd, &info) < 0 || ::tcgetattr(fd, &modes) < 0 ||
      shared.terminalCount == kMostTerminals) {
    return;
  }
  for (int i = 0; i < shared.terminalCount; ++i) {
    struct stat other;
    if (::fstat(shared.terminals[i].fd, &other) == 0 && other.st_rdev == info.st_rdev) return;
  }
  shared.terminals[shared.terminalCount++] = {fd, modes, modes};
}

bool rememberedInput() {
  for (int i = 0; i < shared.terminalCount; ++i) {
    if (shared.terminals[i].fd == STDIN_FILENO) return true;
  }
  return false;
}

// A description of the terminal on standard output of our own, non-blocking.
FileDescriptor openOwnTerminal() {
  struct stat out;
  if (::fstat(STDOUT_FILENO, &out) < 0) return {};
  for (const char* name : {static_cast<const char*>(::ttyname(STDOUT_FILENO)), "/proc/self/fd/1"}) {
    if (name == nullptr) continue;
    FileDescriptor fd(::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat own;
    if (fd.isOpen() && ::fstat(fd.get(), &own) == 0 && own.st_rdev == out.st_rdev) return fd;
  }
  return {};
}

// Bytes waiting on standard input; -1 if it cannot tell.
int bytesWaiting() {
  int count = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &count) < 0 ? -1 : count;
}

// ------------------------------------------------- in the signal handlers

// Only async-signal-safe calls from here to the handlers' end.

void writeRestore() {
  const int slot = shared.restoreSlot.load();
  const char* bytes = shared.restore[slot];
  std::size_t left = shared.restoreLength[slot];
  for (int stalls = 0; left > 0 && stalls < 10;) {
    ssize_t n = ::write(shared.outFd, bytes, left);
    if (n > 0) {
      bytes += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{shared.outFd, POLLOUT, 0};
      ::poll(&ready, 1, 100);
      ++stalls;
    } else {
      return;
    }
  }
}

void setModes(bool ours) {
  for (int i = 0; i < shared.terminalCount; ++i) {
    const Terminal& t = shared.terminals[i];
    if (inForeground(t.fd)) ::tcsetattr(t.fd, TCSANOW, ours ? &t.active : &t.found);
  }
}

void giveBackNow() {
  if (!shared.holding.load()) return;
  writeRestore();
  setModes(false);
}

extern "C" void onEndingSignal(int signal) {
  giveBackNow();
  // Ended by the same signal, so that whoever started us sees what happened.
  raiseByDefault(signal);
  ::_exit(128 + signal);
}

extern "C" void onStopSignal(int signal) {
  const int savedErrno = errno;
  const bool held = shared.holding.load();
  giveBackNow();
  shared.holding = false;
  raiseByDefault(signal);
  // Continued, or not stopped at all (an orphaned process group).
  catchSignal(signal, onStopSignal);
  shared.holding = held;
  if (held) setModes(true);
  shared.continued.fetch_add(1);
  errno = savedErrno;
}

extern "C" void onContinue(int) {
  const int savedErrno = errno;
  // After SIGSTOP, or a shell that put its own modes back.
  if (shared.holding.load()) setModes(true);
  shared.continued.fetch_add(1);
  errno = savedErrno;
}

extern "C" void onResize(int) { shared.resized.fetch_add(1); }

}  // namespace

namespace {

OutputKind outputKind() {
  if (::isatty(STDOUT_FILENO)) return OutputKind::Terminal;
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return OutputKind::File;
  if (S_ISFIFO(info.st_mode)) return OutputKind::Pipe;
  if (S_ISSOCK(info.st_mode)) return OutputKind::Socket;
  return OutputKind::File;
}

bool errorIsTerminalOnOutput() {
  struct stat out {};
  struct stat err {};
  return ::isatty(STDERR_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 &&
         ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

}  // namespace

StandardStreams standardStreams() {
  StandardStreams streams;
  streams.output = outputKind();
  streams.errorIsTheTerminal = errorIsTerminalOnOutput();
  streams.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
  if (const char* term = std::getenv("TERM")) streams.term = term;
  if (streams.output == OutputKind::Terminal) {
    streams.inForeground = inForeground(STDOUT_FILENO);
    streams.size = terminalSize();
  }
  return streams;
}

std::optional<TerminalSize> terminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) < 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

void catchTerminalSignals() {
  catchSignal(SIGTERM, onEndingSignal);
  catchSignal(SIGHUP, onEndingSignal);
  catchSignal(SIGTSTP, onStopSignal);
  catchSignal(SIGCONT, onContinue);
  catchSignal(SIGWINCH, onResize);
}

void openConsole(const StandardStreams& streams, bool screen) {
  closeConsole();
  HostConsole& console = hostConsole();
  // Non-blocking on a description of our own: waiting for room is then
  // ours to bound, and the shell's description keeps its flags.
  if (streams.output == OutputKind::Terminal) console.own = openOwnTerminal();
  console.socket = streams.output == OutputKind::Socket;
  CaughtSignalsHeld held;
  shared.outFd = console.own.isOpen() ? console.own.get() : STDOUT_FILENO;
  if (streams.inputIsTerminal) remember(STDIN_FILENO);
  if (screen) remember(STDOUT_FILENO);
}

void closeConsole() {
  HostConsole& console = hostConsole();
  giveBackTerminalModes();
  {
    CaughtSignalsHeld held;
    shared.terminalCount = 0;
    shared.restoreLength[0] = shared.restoreLength[1] = 0;
    shared.outFd = STDOUT_FILENO;
  }
  console.own.close();
  console.socket = false;
}

namespace {

// Keys unechoed, each one readable as soon as it is typed; for a wait, the
// interrupt and quit characters are plain keys (Ctrl-Z keeps its meaning).
termios keyModes(termios modes, KeyModes which) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (which == KeyModes::Wait) {
    modes.c_cc[VINTR] = _POSIX_VDISABLE;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  }
  return modes;
}

}  // namespace

void takeTerminalModes(KeyModes which) {
  CaughtSignalsHeld held;
  for (int i = 0; i < shared.terminalCount; ++i) {
    shared.terminals[i].active = keyModes(shared.terminals[i].found, which);
  }
  setModes(true);
  shared.holding = true;
}

void giveBackTerminalModes() {
  CaughtSignalsHeld held;
  shared.holding = false;
  setModes(false);
}

void prepareRestoreSequence(std::string_view bytes) {
  const int slot = 1 - shared.restoreSlot.load();
  const std::size_t length = std::min(bytes.size(), kRestoreMost);
  if (length > 0) std::memcpy(shared.restore[slot], bytes.data(), length);
  shared.restoreLength[slot] = length;
  shared.restoreSlot.store(slot);
}

unsigned continuedCount() { return shared.continued.load(); }

unsigned resizedCount() { return shared.resized.load(); }

namespace {

// What a wait must hand back for: a stop and continue, or a new size.
unsigned redrawCount() { return continuedCount() + resizedCount(); }

}  // namespace

bool writeConsole(std::string_view bytes) {
  const HostConsole& console = hostConsole();
  const int fd = shared.outFd;
  auto deadline = Clock::now() + kConsoleWriteLimit;
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (polled < 0 && errno != EINTR) return false;
    if (polled == 0) return false;
    if (polled < 0) continue;
    ssize_t n;
    if (console.socket) {
      // A socket's own description may block: this send does not.
      n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      // At most PIPE_BUF after POLLOUT: a pipe takes that much without
      // blocking even where our descriptor is a blocking one.
      n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    deadline = Clock::now() + kConsoleWriteLimit;
  }
  return true;
}

void soundTerminalBell() {
  FileDescriptor tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!tty.isOpen()) return;
  ssize_t ignored = ::write(tty.get(), "\a", 1);
  (void)ignored;
}

WaitEnd pauseUntilKey(std::optional<Clock::time_point> deadline) {
  const unsigned seen = redrawCount();
  // Keys typed to another job (we run in the background) are not ours.
  int baseline = rememberedInput() && inForeground(STDIN_FILENO) ? bytesWaiting() : -1;
  // No keyboard to watch: the full length, and no waiting for a key that
  // cannot come.
  if (baseline < 0 && !deadline) return WaitEnd::Over;
  // The count is watched, not the queue read: the key stays for the next
  // reader, and keys typed before the pause never end it.
  constexpr milliseconds kStep{10};
  while (true) {
    auto now = Clock::now();
    if (deadline && now >= *deadline) return WaitEnd::Over;
    auto step = deadline ? std::min<Clock::duration>(kStep, *deadline - now) : kStep;
    std::this_thread::sleep_for(step);
    if (redrawCount() != seen) return WaitEnd::Redraw;
    if (baseline < 0) continue;
    int waiting = bytesWaiting();
    if (waiting > baseline) return WaitEnd::Over;
    if (waiting >= 0) baseline = std::min(baseline, waiting);
  }
}

bool keyboardInForeground() { return rememberedInput() && inForeground(STDIN_FILENO); }

void discardTypedKeys() {
  if (::isatty(STDIN_FILENO)) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

WaitEnd awaitKey() {
  const unsigned seen = redrawCount();
  while (true) {
    // A bounded wait: a continue just before poll began is seen all the same.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int polled = ::poll(&ready, 1, 100);
    if (redrawCount() != seen) return WaitEnd::Redraw;
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    char key;
    ssize_t n = ::read(STDIN_FILENO, &key, 1);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
  }
  // The rest of a key's escape sequence is still on its way.
  pollfd more{STDIN_FILENO, POLLIN, 0};
  ::poll(&more, 1, 50);
  return WaitEnd::Over;
}

}  // namespace kavro::host
