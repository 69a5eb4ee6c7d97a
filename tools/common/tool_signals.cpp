#include "common/tool_signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace kavro::tools {
namespace {

// Everything the handler reads is set up whole before its flag is raised, so
// that a signal at any moment sees either nothing or a finished entry.
constexpr std::size_t kPathRoom = 4096;
constexpr std::size_t kLineRoom = 1024;

struct Leftover {
  volatile std::sig_atomic_t used = 0;
  std::array<char, kPathRoom> path{};
};
std::array<Leftover, 16> leftovers;

volatile pid_t child = 0;

struct Line {
  std::array<char, kLineRoom> text{};
  std::size_t length = 0;
};
// A small stack of lines; `currentLine` is the one said, -1 none.
std::array<Line, 8> lines;
volatile std::sig_atomic_t currentLine = -1;

constexpr std::array<int, 4> kSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// A child between its fork and its exec still has these handlers and a copy
// of what they act on: only the tool itself cleans up and speaks.
volatile pid_t owner = 0;

void endChild() {
  pid_t pid = child;
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // A tenth of a second at a time: the editor puts the terminal back first.
  timespec step{0, 100'000'000};
  for (int i = 0; i < 10; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    ::nanosleep(&step, nullptr);
  }
}

void removeLeftovers() {
  for (Leftover& entry : leftovers) {
    if (entry.used) ::unlink(entry.path.data());
  }
  // Folders last, innermost first by trying more than once.
  for (int pass = 0; pass < 3; ++pass) {
    for (Leftover& entry : leftovers) {
      if (entry.used) ::rmdir(entry.path.data());
    }
  }
}

extern "C" void endBySignal(int signal) {
  int savedErrno = errno;
  const bool mine = ::getpid() == owner;
  if (mine) {
    endChild();
    removeLeftovers();
  }
  int line = mine ? static_cast<int>(currentLine) : -1;
  if (line >= 0) {
    const Line& said = lines[static_cast<std::size_t>(line)];
    ssize_t ignored = ::write(STDERR_FILENO, said.text.data(), said.length);
    (void)ignored;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

}  // namespace

void endOnSignals() {
  owner = ::getpid();
  struct sigaction action {};
  action.sa_handler = endBySignal;
  ::sigemptyset(&action.sa_mask);
  // One ending at a time: the others wait until it is done.
  for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    // Started with a signal ignored (nohup, a batch job's trap): kept so.
    if (old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

SignalLeftover::SignalLeftover(std::string_view path) : slot_(-1) {
  if (path.size() >= kPathRoom) return;
  for (std::size_t i = 0; i < leftovers.size(); ++i) {
    if (leftovers[i].used) continue;
    std::memcpy(leftovers[i].path.data(), path.data(), path.size());
    leftovers[i].path[path.size()] = '\0';
    leftovers[i].used = 1;
    slot_ = static_cast<int>(i);
    return;
  }
}

SignalLeftover::~SignalLeftover() {
  if (slot_ >= 0) leftovers[static_cast<std::size_t>(slot_)].used = 0;
}

SignalChild::SignalChild(pid_t pid) : previous_(child) { child = pid; }

SignalChild::~SignalChild() { child = previous_; }

SignalLine::SignalLine(std::string_view text) : previous_(currentLine) {
  int next = previous_ + 1;
  if (next >= static_cast<int>(lines.size())) return;
  Line& line = lines[static_cast<std::size_t>(next)];
  std::size_t length = text.size() < kLineRoom - 1 ? text.size() : kLineRoom - 1;
  std::memcpy(line.text.data(), text.data(), length);
  line.text[length] = '\n';
  line.length = length + 1;
  currentLine = next;
}

SignalLine::~SignalLine() { currentLine = previous_; }

SignalsDeferred::SignalsDeferred() {
  sigset_t held;
  ::sigemptyset(&held);
  for (int signal : kSignals) ::sigaddset(&held, signal);
  ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

SignalsDeferred::~SignalsDeferred() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kavro::tools
