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
#include "platform/host_signals.h"
#include "platform/host_terminal.h"
#include "platform/path_text.h"

// POSIX leaves its declaration to the program.
extern char** environ;

namespace kavro::host {
namespace {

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
    if (signals.takeChildEnded()) {
      int status;
      if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        endedAt = lastBytes = Clock::now();
      }
    }
    if (signals.takeResized()) {
      std::optional<TerminalSize> now = terminalSize();
      if (size && now && *now != *size) {
        size = *now;
        setSize(fd, *size);
        if (output.resized != nullptr) output.resized(output.context, *size);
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
      output.relay(output.context, std::string_view(buffer, static_cast<std::size_t>(n)));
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
  const sigset_t defaults = commandDefaultSignals();
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  posix_spawnattr_setsigmask(&spawn.attributes, &noneBlocked);
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// 0, or the errno of the pipe's making.
int openCommandPipe(FileDescriptor& read, FileDescriptor& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read = FileDescriptor(fds[0]);
  write = FileDescriptor(fds[1]);
  // Ours does not block: the relay waits on it with a bound of its own.
  ::fcntl(read.get(), F_SETFL, ::fcntl(read.get(), F_GETFL) | O_NONBLOCK);
  return 0;
}

// The command's input, its output on `commandEnd` (-1: ours), and its
// folder; 0, or the errno of the action that could not be added.
int addFileActions(SpawnParts& spawn, const CommandOutput& output, int commandEnd) {
  posix_spawn_file_actions_t* actions = &spawn.actions;
  int error = 0;
  if (output.noInput) {
    error = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (error == 0 && commandEnd >= 0) {
    error = posix_spawn_file_actions_adddup2(actions, commandEnd, STDOUT_FILENO);
    if (error == 0 && output.standardErrorToo) {
      error = posix_spawn_file_actions_adddup2(actions, commandEnd, STDERR_FILENO);
    }
  }
  if (error == 0 && output.folder != nullptr) {
    error = posix_spawn_file_actions_addchdir_np(actions, output.folder->c_str());
  }
  return error;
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
  ignoreTakenOverSignals();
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
  if (output.relay != nullptr && !onTerminal) {
    if (int error = openCommandPipe(pipeRead, pipeWrite); error != 0) return error;
  }
  const int commandEnd = onTerminal ? terminal.slave.get() : pipeWrite.get();
  if (int error = addFileActions(spawn, output, commandEnd); error != 0) return error;
  // Before the start, so that its end cannot come before we listen for it.
  std::optional<RelaySignals> signals;
  if (output.relay != nullptr) signals.emplace(output.waitMask);

  std::fflush(nullptr);  // what the program printed comes before the command's output
  pid_t child;
  int error =
      posix_spawn(&child, path.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
  // Only the command holds its ends now, so that its end is seen.
  terminal.slave.close();
  pipeWrite.close();
  if (error != 0) return error;
  if (output.started != nullptr) output.started(output.context, child);
  if (output.relay == nullptr) {
    waitFor(child);
  } else {
    relayUntilEnd(child, onTerminal ? terminal.master.get() : pipeRead.get(), output.pseudoTerminal,
                  output, *signals);
  }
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
