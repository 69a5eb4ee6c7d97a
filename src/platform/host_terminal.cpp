#include "platform/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kavro::host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SavedModes {
  int fd;
  termios modes;
};

struct HostConsole {
  int outFd = STDOUT_FILENO;
  int ownFd = -1;  // our own open of the terminal on standard output
  std::vector<SavedModes> saved;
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
  if (!::isatty(fd) || ::fstat(fd, &info) < 0 || ::tcgetattr(fd, &modes) < 0) return;
  for (const SavedModes& saved : hostConsole().saved) {
    struct stat other;
    if (::fstat(saved.fd, &other) == 0 && other.st_rdev == info.st_rdev) return;
  }
  hostConsole().saved.push_back({fd, modes});
}

// Bytes waiting on standard input; -1 if it cannot tell.
int bytesWaiting() {
  int count = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &count) < 0 ? -1 : count;
}

}  // namespace

bool standardOutputIsScreen() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

std::optional<TerminalSize> terminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) < 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

void openConsole(bool screen) {
  closeConsole();
  HostConsole& console = hostConsole();
  if (screen) {
    // Non-blocking on a description of our own: waiting for room is then
    // ours to bound, and the shell's description keeps its flags.
    if (const char* name = ::ttyname(STDOUT_FILENO)) {
      console.ownFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (console.ownFd >= 0) console.outFd = console.ownFd;
    }
  }
  remember(STDIN_FILENO);
  if (screen) remember(STDOUT_FILENO);
}

void closeConsole() {
  HostConsole& console = hostConsole();
  giveBackTerminalModes();
  console.saved.clear();
  if (console.ownFd >= 0) ::close(console.ownFd);
  console.ownFd = -1;
  console.outFd = STDOUT_FILENO;
}

namespace {

// Keys unechoed, each one readable as soon as it is typed.
termios keyModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

void takeTerminalModes() {
  for (const SavedModes& saved : hostConsole().saved) {
    if (!inForeground(saved.fd)) continue;
    termios modes = keyModes(saved.modes);
    ::tcsetattr(saved.fd, TCSANOW, &modes);
  }
}

void giveBackTerminalModes() {
  for (const SavedModes& saved : hostConsole().saved) {
    if (inForeground(saved.fd)) ::tcsetattr(saved.fd, TCSANOW, &saved.modes);
  }
}

bool writeConsole(std::string_view bytes) {
  const int fd = hostConsole().outFd;
  auto deadline = Clock::now() + kConsoleWriteLimit;
  while (!bytes.empty()) {
    pollfd ready{fd, POLLOUT, 0};
    int polled = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (polled < 0 && errno != EINTR) return false;
    if (polled == 0) return false;
    if (polled < 0) continue;
    // At most PIPE_BUF after POLLOUT: a pipe takes that much without
    // blocking even where our descriptor is a blocking one.
    ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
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
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, "\a", 1);
  (void)ignored;
  ::close(fd);
}

void pauseUntilKey(std::optional<milliseconds> length) {
  int baseline = ::isatty(STDIN_FILENO) ? bytesWaiting() : -1;
  if (baseline < 0) {
    // No keyboard to watch: the full length, and no waiting for a key that
    // cannot come.
    if (length) std::this_thread::sleep_for(*length);
    return;
  }
  const auto deadline = length ? Clock::now() + *length : Clock::time_point::max();
  // The count is watched, not the queue read: the key stays for the next
  // reader, and keys typed before the pause never end it.
  constexpr milliseconds kStep{10};
  while (true) {
    auto now = Clock::now();
    if (now >= deadline) return;
    auto step = length ? std::min<Clock::duration>(kStep, deadline - now) : kStep;
    std::this_thread::sleep_for(step);
    int waiting = bytesWaiting();
    if (waiting > baseline) return;
    if (waiting >= 0) baseline = std::min(baseline, waiting);
  }
}

void awaitKeyPress() {
  if (!::isatty(STDIN_FILENO)) return;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  termios before;
  bool changed = ::tcgetattr(STDIN_FILENO, &before) == 0;
  if (changed) {
    termios modes = keyModes(before);
    changed = ::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
  }
  char key;
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, &key, 1);
    if (n >= 0) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{STDIN_FILENO, POLLIN, 0};
      ::poll(&ready, 1, -1);
    } else if (errno != EINTR) {
      break;
    }
  }
  // The rest of a key's escape sequence is still on its way.
  pollfd more{STDIN_FILENO, POLLIN, 0};
  ::poll(&more, 1, 50);
  if (changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace kavro::host
