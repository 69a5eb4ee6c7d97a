/*
 * Gives tests a temporary folder with exact file contents and runs child programs under controlled
 * descriptors, environment, limits and signals. runProgram prepares an ExecPlan and the pipes
 * before fork; the child then goes through execInChild, while the parent closes its copies of the
 * child's ends, asks startError whether execve worked, and moves input and output in one poll loop
 * until both outputs close or time runs out. It reaps the child last and turns its wait status
 * into an exit status. Descriptors set to -1 mean "none" throughout.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/child_start.h"

extern char** environ;

namespace kavro::test {
namespace fs = std::filesystem;

fs::path binDir() { return KAVRO_BIN_DIR; }
fs::path libexecDir() { return KAVRO_LIBEXEC_DIR; }
fs::path sourceDir() { return KAVRO_SOURCE_DIR; }
// Normalising is purely textual, so it also works when the folder does not exist.
fs::path boardToolsDir() { return fs::path(KAVRO_BOARDTOOLS_BIN).lexically_normal(); }

// ---------------------------------------------------------------- TempDir

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so pattern then holds the
  // real name.
  std::string pattern = (base && *base ? std::string(base) : std::string("/tmp")) + "/kavro-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  }
  path_ = pattern;
}

namespace {

// Tests make files and folders read-only; give the owner everything back so
// that nothing is left behind.
void makeRemovable(const fs::path& root) {
  std::error_code ec;
  // The root comes first, because a folder without read permission could not be listed at all.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Changing permissions follows symlinks, which could alter a target outside the tree.
    if (it->is_symlink(ec)) continue;
    // This happens before increment, which is the step that opens a subfolder and needs it
    // readable.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

}  // namespace

TempDir::~TempDir() {
  if (path_.empty()) return;
  makeRemovable(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

const fs::path& TempDir::path() const { return path_; }

void TempDir::write(std::string_view name, std::string_view bytes) const {
  fs::path target = path_ / name;
  std::error_code ec;
  // An error here is not examined; it shows up below as a stream that failed to open.
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << target;
}

std::string TempDir::read(std::string_view name) const {
  fs::path target = path_ / name;
  std::ifstream in(target, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing file " << target;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

bool TempDir::appears(std::string_view name, std::chrono::milliseconds within) const {
  const auto deadline = std::chrono::steady_clock::now() + within;
  // The entry is looked for before the clock is checked, so even a wait of 0 ms looks once.
  while (!exists(name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> result;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_, ec)) {
    result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

// ---------------------------------------------------------- child starting

namespace detail {

// All strings and pointer arrays are built here, before fork, so that the child need not allocate
// memory, which could deadlock if another thread held the allocator's lock at the fork.
ExecPlan::ExecPlan(const fs::path& exe, const RunOptions& options,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& defaults)
    : exe_(exe.string()),
      cwd_(options.cwd.string()),
      fileSizeLimit_(options.fileSizeLimit),
      addressSpaceLimit_(options.addressSpaceLimit),
      runAs_(options.runAs) {
  argStore_.push_back(exe_);
  argStore_.insert(argStore_.end(), options.args.begin(), options.args.end());

  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  auto apply = [&env](const std::pair<std::string, std::optional<std::string>>& change) {
    // Erasing first keeps one entry per name and lets the last change win: A=1 followed by A=2
    // leaves only A=2, and nullopt just erases. Since defaults are applied before options.env, the
    // caller's choice prevails.
    std::erase_if(env, [&](const auto& kv) { return kv.first == change.first; });
    if (change.second) env.emplace_back(change.first, *change.second);
  };
  for (const auto& change : defaults) apply(change);
  for (const auto& change : options.env) apply(change);
  for (const auto& [name, value] : env) envStore_.push_back(name + "=" + value);

  // Pointers are taken only once the stores are complete; a later push_back could move the strings
  // and leave the pointers dangling.
  for (auto& s : argStore_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  for (auto& s : envStore_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

namespace {

// Sends errno to the parent's startError. _exit skips the exit handlers and stdio buffers
// inherited from the test process, which would otherwise run or be flushed twice.
[[noreturn]] void failInChild(int errorFd) {
  int code = errno;
  ssize_t ignored = ::write(errorFd, &code, sizeof code);
  (void)ignored;
  ::_exit(127);
}

// A program that ends before it has read all its input must not end the
// test with SIGPIPE: the signal is held for this write alone (so no child
// inherits the mask) and taken back if the write raised it.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  // The caller decides by errno, which sigtimedwait may overwrite, so it is saved here and
  // restored at the end.
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    // A zero timeout collects the pending SIGPIPE without waiting.
    const timespec now{};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}

}  // namespace

void ExecPlan::execInChild(int in, int out, int err, int controllingTty, int errorFd,
                           RunOptions::Job job) const {
  auto fail = [errorFd] { failInChild(errorFd); };
  if (job == RunOptions::Job::Leader) {
    // setsid also makes the child a group leader with group id equal to its pid, which is what
    // lets runProgram kill the group through -pid. TIOCSCTTY needs a session leader, so it has to
    // follow.
    if (::setsid() < 0) fail();
    if (controllingTty >= 0 && ::ioctl(controllingTty, TIOCSCTTY, 0) < 0) fail();
  } else {
    // As a shell starts a job (its SIGTTOU is still ignored here).
    if (::setpgid(0, 0) < 0) fail();
    if (job == RunOptions::Job::Foreground && ::tcsetpgrp(controllingTty, ::getpid()) < 0) fail();
  }
  // Move the sources above 2 first so that dup2 cannot clobber one of them.
  int sources[3] = {in, out, err};
  // The move also matters when a descriptor already has its target number: dup2 onto itself would
  // leave close-on-exec set and the stream would vanish at execve.
  for (int& fd : sources) {
    if (fd >= 0 && fd <= 2) {
      fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) fail();
    }
  }
  // A negative source leaves that stream closed. Otherwise dup2 yields a copy without
  // close-on-exec, which survives execve while the original does not.
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) {
      ::close(target);
    } else if (::dup2(sources[target], target) < 0) {
      fail();
    }
  }
  if (!cwd_.empty() && ::chdir(cwd_.c_str()) < 0) fail();
  if (fileSizeLimit_) {
    // Soft and hard limit are both set, so an unprivileged program cannot raise its limit again.
    rlimit limit{static_cast<rlim_t>(*fileSizeLimit_), static_cast<rlim_t>(*fileSizeLimit_)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) < 0) fail();
  }
  if (addressSpaceLimit_) {
    rlimit limit{static_cast<rlim_t>(*addressSpaceLimit_),
                 static_cast<rlim_t>(*addressSpaceLimit_)};
    if (::setrlimit(RLIMIT_AS, &limit) < 0) fail();
  }
  if (runAs_) {
    // The user id goes last, since giving up root first would make the two group calls fail.
    if (::setgroups(0, nullptr) < 0 || ::setgid(runAs_->second) < 0 ||
        ::setuid(runAs_->first) < 0) {
      fail();
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve, so they are reset explicitly. SIGKILL and SIGSTOP
  // refuse the call, which does no harm. This has to follow tcsetpgrp, which relies on SIGTTOU
  // being ignored.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(exe_.c_str(), argv_.data(), envp_.data());
  failInChild(errorFd);
}

void makePipe(int fds[2]) {
  // Close-on-exec keeps stray copies out of the child. A program holding the writing end of its
  // own input pipe would never see end of file.
  if (::pipe2(fds, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    fds[0] = fds[1] = -1;
  }
}

// Blocks until an errno arrives or the last writing end closes, which a successful execve does by
// close-on-exec; that gives "". The parent must close its own writing end first or this would
// hang. It closes the descriptor it is given.
std::string startError(int errorReadFd) {
  int code = 0;
  ssize_t n;
  do {
    n = ::read(errorReadFd, &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  ::close(errorReadFd);
  return n == sizeof code ? std::string(std::strerror(code)) : std::string();
}

// Returns the child's standard output, or -1 for none. If held is set, the caller must keep it
// open while the child runs: closing it would turn a blocked write into SIGPIPE.
int uncapturedOutput(const RunOptions& options, int& held) {
  using Output = RunOptions::Output;
  held = -1;
  if (options.stdoutKind == Output::Closed) return -1;
  if (options.stdoutKind == Output::File) {
    int fd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ADD_FAILURE() << "open " << options.stdoutFile << ": " << std::strerror(errno);
    return fd;
  }
  int fds[2];
  if (options.stdoutKind == Output::FullSocket) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0) {
      ADD_FAILURE() << "socketpair: " << std::strerror(errno);
      return -1;
    }
    // Filled as a reader that stopped reading leaves it; blocking for the child.
    const char filler[256] = {};
    // Blocks of 256 go first, then single bytes take up what is left. MSG_DONTWAIT applies per
    // call, so the socket itself stays blocking.
    while (::send(fds[1], filler, sizeof filler, MSG_DONTWAIT) > 0) {
    }
    while (::send(fds[1], filler, 1, MSG_DONTWAIT) > 0) {
    }
    held = fds[0];
    return fds[1];
  }
  makePipe(fds);
  if (options.stdoutKind == Output::ReaderGone) {
    ::close(fds[0]);
    return fds[1];
  }
  // One page of room, all of it taken; the child gets the pipe blocking, as
  // a reader that stopped reading would leave it.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  int flags = ::fcntl(fds[1], F_GETFL);
  ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  const char filler[256] = {};
  // With a 4096-byte pipe, 16 writes of 256 fill it; the single-byte loop covers any remainder.
  while (::write(fds[1], filler, sizeof filler) > 0) {
  }
  while (::write(fds[1], filler, 1) > 0) {
  }
  ::fcntl(fds[1], F_SETFL, flags);
  held = fds[0];
  return fds[1];
}

// A death by SIGKILL gives 128 + 9 = 137; a status that is neither an exit nor a death by signal
// gives -1.
int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace detail

// -------------------------------------------------------------- runProgram

RunResult runProgram(const fs::path& exe, const RunOptions& options) {
  using namespace std::chrono;
  RunResult result{-1, {}, {}};
  if (options.cwd.empty()) {
    ADD_FAILURE() << "runProgram needs RunOptions::cwd";
    return result;
  }
  detail::ExecPlan plan(exe, options, {});
  int outPipe[2], errPipe[2], startPipe[2], inPipe[2] = {-1, -1};
  detail::makePipe(outPipe);
  detail::makePipe(errPipe);
  detail::makePipe(startPipe);
  int held = -1;  // the reading end of a full pipe, kept open until the child has ended
  // Setting the reading end to -1 makes the poll loop below skip standard output, so result.out
  // stays empty.
  if (options.stdoutKind != RunOptions::Output::Captured) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    outPipe[0] = -1;
    outPipe[1] = detail::uncapturedOutput(options, held);
  }
  int in = -1;
  if (options.stdinKind == RunOptions::Input::Closed) {
    in = -1;
  } else if (options.stdinData && options.stdinKind == RunOptions::Input::AsAbove) {
    detail::makePipe(inPipe);
    in = inPipe[0];
  } else {
    in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  pid_t pid = ::fork();
  if (pid == 0) plan.execInChild(in, outPipe[1], errPipe[1], -1, startPipe[1]);
  ::close(in);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(startPipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int fd : {outPipe[0], errPipe[0], startPipe[0], inPipe[1], held}) ::close(fd);
    return result;
  }
  // A failed start still runs on through the loop: the child has exited with 127, its pipes are
  // closed, and 127 becomes the exit status.
  if (std::string why = detail::startError(startPipe[0]); !why.empty()) {
    ADD_FAILURE() << "cannot start " << exe << ": " << why;
  }

  std::string_view pending = options.stdinData ? std::string_view(*options.stdinData) : "";
  int inWrite = inPipe[1];
  // Empty but present stdinData still gets a pipe, closed at once so that the program reads end of
  // file.
  if (inWrite >= 0 && pending.empty()) ::close(std::exchange(inWrite, -1));
  // A blocking write could deadlock: the parent stuck on a full input pipe, the child stuck on
  // output nobody reads.
  if (inWrite >= 0) ::fcntl(inWrite, F_SETFL, O_NONBLOCK);

  auto deadline = steady_clock::now() + seconds(120);
  int outFd = outPipe[0], errFd = errPipe[0];
  bool timedOut = false;
  // Only the outputs keep the loop going; unsent input does not, as a program may end without
  // reading it.
  while (outFd >= 0 || errFd >= 0) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // poll ignores negative descriptors, so finished streams can keep their slots.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inWrite, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) {
      break;
    }
    auto drain = [](int& fd, short revents, std::string& into) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the
      // descriptor is closed.
      if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(std::exchange(fd, -1));
      }
    };
    drain(outFd, fds[0].revents, result.out);
    drain(errFd, fds[1].revents, result.err);
    if (inWrite >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = detail::writeWithoutSigpipe(inWrite, pending);
      if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
      // Closing gives the program its end of file once everything is sent. If 65536 of 100000
      // bytes went through, 34464 stay pending for the next round. EPIPE also ends the writing.
      if (pending.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(std::exchange(inWrite, -1));
      }
    }
  }
  for (int fd : {outFd, errFd, inWrite}) {
    if (fd >= 0) ::close(fd);
  }

  int status = 0;
  if (!timedOut) {
    // Output is closed; the child itself may still be on its way out.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      // The same deadline covers a child that closed its outputs but keeps running.
      if (steady_clock::now() >= deadline) {
        timedOut = true;
        break;
      }
      ::usleep(2000);
    }
  }
  // The child has not been reaped yet, so its pid cannot have been reused when the signals are
  // sent.
  if (timedOut) {
    ADD_FAILURE() << exe << " did not end within 120 s; killed";
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (held >= 0) ::close(held);
  result.exitStatus = detail::exitStatusOf(status);
  return result;
}

// Both arguments go in unescaped, so regex characters in them keep their special meaning. "at
// address 0A1F:00C4" matches and captures "0A1F:00C4" as one group; lower-case digits do not
// match.
std::string reportPattern(std::string_view message, std::string_view module) {
  return std::string(message) + " in module " + std::string(module) +
         " at address ([0-9A-F]{4}:[0-9A-F]{4})";
}

}  // namespace kavro::test
