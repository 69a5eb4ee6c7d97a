#include "platform/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/host_terminal.h"
#include "platform/path_text.h"

// POSIX leaves its declaration to the program.
extern char** environ;

namespace kavro::host {
namespace {

// The signals the program takes over; a started command gets them back.
constexpr int kTakenOver[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

using Clock = std::chrono::steady_clock;

void waitFor(pid_t child) {
  int status;
  retryingInterrupts([&] { return ::waitpid(child, &status, 0); });
}

// A command's terminal of its own: ours the master side, its output the
// slave side (ours closed once it has started).
struct CommandTerminal {
  FileDescriptor master;
  FileDescriptor slave;
};

// The start's attributes and file actions, destroyed once on every way out.
struct SpawnParts {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};
  int error;  // of the attributes' start: the parts are not there then
  SpawnParts() : error(posix_spawnattr_init(&attributes)) {
    if (error == 0) posix_spawn_file_actions_init(&actions);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
  ~SpawnParts() {
    if (error != 0) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

void setSize(int fd, TerminalSize size) {
  winsize window{};
  window.ws_row = static_cast<unsigned short>(size.rows);
  window.ws_col = static_cast<unsigned short>(size.columns);
  ::ioctl(fd, TIOCSWINSZ, &window);
}

// 0, or the errno of the step that failed.
int openCommandTerminal(TerminalSize size, CommandTerminal& terminal) {
  terminal.master = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int master = terminal.master.get();
  char name[128];
  if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) return errno;
  if (int error = ::ptsname_r(master, name, sizeof name); error != 0) return error;
  // Not the command's controlling terminal: that stays the real one, so that
  // its keys and Ctrl-C still come from there.
  terminal.slave = FileDescriptor(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.slave.isOpen()) return errno;
  // The modes the terminal has now are the ones it had at start: the console
  // gave them back before the command.
  termios modes;
  if (::tcgetattr(STDOUT_FILENO, &modes) == 0) ::tcsetattr(terminal.slave.get(), TCSANOW, &modes);
  setSize(master, size);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return 0;
}

volatile sig_atomic_t childEnded = 0;
volatile sig_atomic_t terminalResized = 0;

void noteChildEnded(int) { childEnded = 1; }
void noteResized(int) { terminalResized = 1; }

// While a command's output is relayed: the end of the command and a new size
// of the terminal arrive only inside the relay's wait, each as a flag.
class RelaySignals {
 public:
  RelaySignals() {
    childEnded = 0;
    terminalResized = 0;
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigaddset(&held, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &held, &previousMask_);
    waitMask_ = previousMask_;
    sigdelset(&waitMask_, SIGCHLD);
    sigdelset(&waitMask_, SIGWINCH);
    struct sigaction note {};
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_NOCLDSTOP;
    note.sa_handler = noteChildEnded;
    ::sigaction(SIGCHLD, &note, &previousChild_);
    note.sa_handler = noteResized;
    ::sigaction(SIGWINCH, &note, &previousResize_);
  }
  ~RelaySignals() {
    // Handlers first: a signal still pending goes to the one it belongs to.
    ::sigaction(SIGCHLD, &previousChild_, nullptr);
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  RelaySignals(const RelaySignals&) = delete;
  RelaySignals& operator=(const RelaySignals&) = delete;

  const sigset_t& waitMask() const { return waitMask_; }

 private:
  sigset_t previousMask_;
  sigset_t waitMask_;
  struct sigaction previousChild_ {};
  struct sigaction previousResize_ {};
};

timespec timespecOf(Clock::duration length) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Until the interpreter has ended and its output (a pseudo-terminal or a
// pipe) is read: to the end where nothing else holds it, else while bytes
// keep coming, within the limit; a process it left behind holding the
// output holds up nothing. A new size of the real terminal is passed on to
// a pseudo-terminal as it comes.
void relayUntilEnd(pid_t child, int fd, std::optional<TerminalSize> size,
                   const CommandOutput& output, const RelaySignals& signals) {
  char buffer[4096];
  bool ended = false;
  Clock::time_point endedAt;
  Clock::time_point lastBytes;
  for (;;) {
    if (childEnded) {
      childEnded = 0;
      int status;
      if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        endedAt = lastBytes = Clock::now();
      }
    }
    if (terminalResized) {
      terminalResized = 0;
      std::optional<TerminalSize> now = terminalSize();
      if (size && now && *now != *size) {
        size = *now;
        setSize(fd, *size);
        if (output.resized != nullptr) output.resized(*size);
      }
    }
    timespec left{};
    if (ended) {
      Clock::time_point until = std::min(lastBytes + kDrainQuiet, endedAt + kDrainLimit);
      Clock::time_point now = Clock::now();
      if (now >= until) break;
      left = timespecOf(until - now);
    }
    pollfd ready{fd, POLLIN, 0};
    int polled = ::ppoll(&ready, 1, ended ? &left : nullptr, &signals.waitMask());
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.relay(std::string_view(buffer, static_cast<std::size_t>(n)));
      lastBytes = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;  // the pipe's end, or EIO: everyone who held the terminal has closed it
    }
  }
  if (!ended) waitFor(child);
}

// Ignored dispositions would survive exec, so the keys would never reach the
// command: it starts with the defaults and an empty mask instead.
void startWithDefaultSignals(SpawnParts& spawn) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kTakenOver) sigaddset(&defaults, signal);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  posix_spawnattr_setsigmask(&spawn.attributes, &noneBlocked);
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace

void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since the ones below are open by now.
    // Inherited on purpose: the commands get the same streams.
    FileDescriptor null(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    if (null.get() == fd) {
      null.release();  // it is the stream now
    } else if (null.isOpen()) {
      ::dup2(null.get(), fd);
    }
  }
}

void takeOverSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kTakenOver) ::sigaction(signal, &ignore, nullptr);
  catchTerminalSignals();
}

int runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const CommandOutput& output) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const bool onTerminal = output.relay != nullptr && output.pseudoTerminal.has_value();
  CommandTerminal terminal;
  if (onTerminal) {
    if (int error = openCommandTerminal(*output.pseudoTerminal, terminal); error != 0) return error;
  }

  SpawnParts spawn;
  if (spawn.error != 0) return spawn.error;
  startWithDefaultSignals(spawn);

  FileDescriptor pipeRead;
  FileDescriptor pipeWrite;
  if (onTerminal) {
    posix_spawn_file_actions_adddup2(&spawn.actions, terminal.slave.get(), STDOUT_FILENO);
    if (output.standardErrorToo) {
      posix_spawn_file_actions_adddup2(&spawn.actions, terminal.slave.get(), STDERR_FILENO);
    }
  } else if (output.relay != nullptr) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
    pipeRead = FileDescriptor(pipeFds[0]);
    pipeWrite = FileDescriptor(pipeFds[1]);
    // Ours does not block: the relay waits on it with a bound of its own.
    ::fcntl(pipeRead.get(), F_SETFL, ::fcntl(pipeRead.get(), F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&spawn.actions, pipeWrite.get(), STDOUT_FILENO);
  }
  // Before the start, so that its end cannot come before we listen for it.
  std::optional<RelaySignals> signals;
  if (output.relay != nullptr) signals.emplace();

  std::fflush(nullptr);  // what the program printed comes before the command's output
  pid_t child;
  int error =
      posix_spawn(&child, path.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
  // Only the command holds its ends now, so that its end is seen.
  terminal.slave.close();
  pipeWrite.close();
  if (error == 0 && output.relay != nullptr) {
    relayUntilEnd(child, onTerminal ? terminal.master.get() : pipeRead.get(), output.pseudoTerminal,
                  output, *signals);
  }
  if (error != 0) return error;
  if (output.relay == nullptr) waitFor(child);
  return 0;
}

std::optional<std::string> environmentValue(std::string_view name) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> runningProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  if (path.find('/') == std::string::npos) return std::nullopt;
  return folderOf(path);
}

}  // namespace kavro::host
