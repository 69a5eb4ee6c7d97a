#include "platform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kavro::host {
namespace {

// The signals the program takes over; a started command gets them back.
constexpr int kTakenOver[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// Until every writer has closed the pipe: the command and whatever it
// started that still holds its output.
void relayUntilEnd(int fd, void (*relay)(std::string_view)) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    relay(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, since the ones below are open by now.
    // Inherited on purpose: the commands get the same streams.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void takeOverSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kTakenOver) ::sigaction(signal, &ignore, nullptr);
}

int runProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      void (*relay)(std::string_view bytes)) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Ignored dispositions would survive exec, so the keys would never reach
  // the command: it starts with the defaults and an empty mask instead.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kTakenOver) sigaddset(&defaults, signal);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes); error != 0) return error;
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &noneBlocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  int output[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (relay != nullptr) {
    if (::pipe2(output, O_CLOEXEC) != 0) {
      int error = errno;
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      return error;
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  }

  std::fflush(nullptr);  // what the program printed comes before the command's output
  pid_t child;
  int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (output[1] >= 0) ::close(output[1]);
  if (error == 0 && relay != nullptr) relayUntilEnd(output[0], relay);
  if (output[0] >= 0) ::close(output[0]);
  if (error != 0) return error;

  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

bool standardOutputIsPipe() {
  struct stat info {};
  return ::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

Failure failureForStartErrno(int error) {
  return error == ENOMEM || error == EAGAIN ? Failure::OutOfMemory : Failure::IllegalFunctionCall;
}

}  // namespace kavro::host
