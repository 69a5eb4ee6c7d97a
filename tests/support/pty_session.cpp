#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/child_start.h"
#include "support/test_support.h"

namespace kavro::test {

namespace {

// A stand-in for an interactive shell, in the child after fork (so only
// async-signal-safe calls): the session's leader, it starts the program as a
// job of its own, tells its pid, waits for it and ends as it ended.
[[noreturn]] void runAsJob(const detail::ExecPlan& plan, RunOptions::Job job, int in, int tty,
                           int errorFd, int pidFd) {
  // Only a session leader without a terminal can take one as its controlling terminal, so setsid
  // comes first.
  if (::setsid() < 0 || ::ioctl(tty, TIOCSCTTY, 0) < 0) ::_exit(127);
  // Once the program's group is in the foreground, this process is a background one, and its own
  // tcsetpgrp below would stop it with SIGTTOU.
  for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP}) ::signal(signal, SIG_IGN);
  pid_t program = ::fork();
  if (program == 0) plan.execInChild(in, tty, tty, tty, errorFd, job);
  if (program < 0) ::_exit(127);
  ::setpgid(program, program);
  // The child sets its group and the foreground as well. Doing it on both sides makes the result
  // the same whichever process runs first.
  if (job == RunOptions::Job::Foreground) ::tcsetpgrp(tty, program);
  ::close(errorFd);
  // The constructor waits for this id. So few bytes go through a pipe in one piece.
  ssize_t ignored = ::write(pidFd, &program, sizeof program);
  (void)ignored;
  ::close(pidFd);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  // Dying of the same signal lets the waiting test see the program's end as if it were its direct
  // child. Should the signal not kill this process, it goes on to exit with 127.
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

// Prepares the terminal, the pipes and the exec plan, forks, and starts the reading thread last,
// when the fields it uses are set. Each failure that returns early does so before there is a
// thread, which the destructor allows for.
PtySession::PtySession(const std::filesystem::path& exe, const RunOptions& options, int rows,
                       int cols, bool answerQueries)
    : term_(rows, cols), sizes_{{0, {rows, cols}}}, answer_(answerQueries) {
  detail::ExecPlan plan(exe, options, {{"TERM", "xterm-256color"}});
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) < 0 || ::unlockpt(master_) < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  char slaveName[128];
  if (::ptsname_r(master_, slaveName, sizeof slaveName) != 0) {
    ADD_FAILURE() << "ptsname: " << std::strerror(errno);
    return;
  }
  // The size is set before the fork, so the program's first query already gets it.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
  int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "open " << slaveName << ": " << std::strerror(errno);
    return;
  }
  slaveName_ = slaveName;
  ::tcgetattr(master_, &modesAtStart_);
  int inPipe[2] = {-1, -1};
  int childIn = slave;
  // Closed and Null win over stdinData. With none of the three the program reads from the terminal
  // itself, as childIn starts out as the slave.
  if (options.stdinKind == RunOptions::Input::Closed) {
    childIn = -1;
  } else if (options.stdinKind == RunOptions::Input::Null) {
    childIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else if (options.stdinData) {
    detail::makePipe(inPipe);
    stdinData_ = *options.stdinData;
  }
  // Both ends close on exec, so a program that starts leaves this pipe empty and ended, while a
  // failed start leaves its errno in it.
  int startPipe[2];
  detail::makePipe(startPipe);
  // A byte in this pipe gets the reading thread out of a poll that may have no time limit.
  int wake[2];
  detail::makePipe(wake);
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];

  int pidPipe[2];
  detail::makePipe(pidPipe);

  const int in = inPipe[0] >= 0 ? inPipe[0] : childIn;
  pid_ = ::fork();
  if (pid_ == 0) {
    if (options.job == RunOptions::Job::Leader) {
      plan.execInChild(in, slave, slave, slave, startPipe[1]);
    }
    runAsJob(plan, options.job, in, slave, startPipe[1], pidPipe[1]);
  }
  ::close(slave);
  // The slave has just been closed, so childIn is closed only if it is something else. The parent
  // must keep no slave open, or the master would never report the hang-up that awaitHangUp waits
  // for.
  if (childIn != slave && childIn >= 0) ::close(childIn);
  ::close(startPipe[1]);
  ::close(pidPipe[1]);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  stdinWrite_ = inPipe[1];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(pidPipe[0]);
    return;
  }
  programPid_ = pid_;
  if (options.job != RunOptions::Job::Leader) {
    pid_t job = -1;
    if (::read(pidPipe[0], &job, sizeof job) == sizeof job) programPid_ = job;
  }
  ::close(pidPipe[0]);
  if (std::string why = detail::startError(startPipe[0]); !why.empty()) {
    ADD_FAILURE() << "cannot start " << exe << ": " << why;
  }
  // The thread that writes this input also drains the screen. A blocking write to a program that
  // is itself stuck on its output would stop both.
  if (stdinWrite_ >= 0) ::fcntl(stdinWrite_, F_SETFL, O_NONBLOCK);
  pumper_ = std::thread([this] { pump(); });
}

PtySession::~PtySession() {
  // A job has a process group of its own, which the signal to the shell's group does not reach.
  if (programPid_ > 0 && programPid_ != pid_) ::kill(-programPid_, SIGKILL);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    // With a status already taken the child has been reaped, and there is nothing left to wait
    // for.
    if (!status_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  if (pumper_.joinable()) {
    char stop = 0;
    ssize_t ignored = ::write(wakeWrite_, &stop, 1);
    (void)ignored;
    // Joining comes before closing: the thread uses these descriptors until it ends, and its last
    // act is to set stdinWrite_ to what is still open.
    pumper_.join();
  }
  for (int fd : {master_, wakeRead_, wakeWrite_, stdinWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Body of the reading thread. Each round sends the late answers that are due, then polls the
// master, the wake pipe and the program's input, and ends on a wake-up, a poll error or the
// terminal's hang-up.
void PtySession::pump() {
  std::string_view pendingInput = stdinData_;
  int inFd = stdinWrite_;
  // With no data to send, closing at once gives the program the end of its input.
  if (inFd >= 0 && pendingInput.empty()) ::close(std::exchange(inFd, -1));
  char buf[16384];
  while (true) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      auto now = std::chrono::steady_clock::now();
      while (!lateAnswers_.empty() && lateAnswers_.front().first <= now) {
        const std::string& answer = lateAnswers_.front().second;
        ssize_t ignored = ::write(master_, answer.data(), answer.size());
        (void)ignored;
        lateAnswers_.erase(lateAnswers_.begin());
      }
      if (!lateAnswers_.empty()) {
        // Rounded up, since 0.4 ms cut down to 0 would make poll return at once, over and over,
        // until the answer is due.
        timeout = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(lateAnswers_.front().first - now).count());
      }
    }
    // poll skips a negative descriptor, so the third entry goes quiet once the input is closed.
    pollfd fds[3] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (inFd >= 0 && fds[2].revents) {
      ssize_t n = ::write(inFd, pendingInput.data(), pendingInput.size());
      if (n > 0) pendingInput.remove_prefix(static_cast<std::size_t>(n));
      // A full pipe or an interruption keeps the rest for a later round; another error gives the
      // input up.
      if (pendingInput.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(std::exchange(inFd, -1));
      }
    }
    if (!fds[0].revents) continue;
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    std::string replies;
    {
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        // EIO: every holder of the terminal has closed it.
        eof_ = true;
      } else {
        raw_.append(buf, static_cast<std::size_t>(n));
        term_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        // Replies are taken even when none are to be sent, so old ones do not go out after
        // answering is switched on again.
        replies = term_.takeReplies();
        if (!answer_) replies.clear();
        // Moving the text into the queue empties replies, which also skips the immediate write
        // further down.
        if (!replies.empty() && answerDelay_.count() > 0) {
          lateAnswers_.emplace_back(std::chrono::steady_clock::now() + answerDelay_,
                                    std::exchange(replies, {}));
        }
      }
    }
    changed_.notify_all();
    // Sent with the mutex released, so a write that blocks does not hold up calls that look at the
    // screen.
    if (!replies.empty()) {
      ssize_t ignored = ::write(master_, replies.data(), replies.size());
      (void)ignored;
    }
    if (n <= 0) break;
  }
  stdinWrite_ = inFd;  // the destructor closes what is left
}

// Goes on after short writes until all bytes are typed. It takes no lock, as master_ stays the
// same from the constructor to the destructor.
void PtySession::sendKeys(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "cannot type on the terminal: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Each row is searched by itself, so text that wraps onto the next row is not found. The hang-up
// ends the wait early, and the last look then decides, so text from the final output still counts.
bool PtySession::waitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto shows = [&] {
    for (int row = 1; row <= term_.rows(); ++row) {
      if (term_.rowText(row).find(utf8) != std::string::npos) return true;
    }
    return false;
  };
  return changed_.wait_for(lock, timeout, [&] { return shows() || eof_; }) && shows();
}

// Gives nullopt while the program runs and -1 if there is no child. The status is remembered,
// because a child can be reaped only once.
std::optional<int> PtySession::tryWait(std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  if (status_) return status_;
  if (pid_ <= 0) return -1;
  auto deadline = steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (steady_clock::now() >= deadline) return std::nullopt;
    std::unique_lock lock(mutex_);
    // Output may wake this early, but a program can end without any, hence the short limit. The
    // wait releases the mutex, so reading goes on.
    changed_.wait_for(lock, milliseconds(5));
  }
  waitStatus_ = status;
  status_ = detail::exitStatusOf(status);
  awaitHangUp();
  return status_;
}

int PtySession::wait(std::chrono::milliseconds timeout) {
  // With no child this returns -1 here, so the kills below never see a pid_ of 0 or -1, with which
  // kill addresses whole groups of processes.
  if (auto status = tryWait(timeout)) return *status;
  ADD_FAILURE() << "program still running after " << timeout.count() << " ms; screen:\n"
                << screenText();
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waitStatus_ = status;
  status_ = detail::exitStatusOf(status);
  awaitHangUp();
  return *status_;
}

// Repeats the keys about every 250 ms, for a program that was not yet ready for the earlier ones.
// When time is up, wait looks once more and otherwise reports and kills.
int PtySession::typeUntilExit(std::string_view keys, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    sendKeys(keys);
    if (auto status = tryWait(std::chrono::milliseconds(250))) return *status;
  }
  return wait(std::chrono::milliseconds(0));
}

void PtySession::awaitHangUp() {
  // What the program wrote before it ended may still be on its way through
  // the terminal; the end of it is the terminal's hang-up.
  std::unique_lock lock(mutex_);
  // The limit is for a process left behind that still holds the terminal, since the hang-up would
  // not come while it lives.
  changed_.wait_for(lock, std::chrono::seconds(2), [&] { return eof_; });
}

// The emulator changes before the kernel's size does, as that change signals the foreground
// program, which may redraw at once. Under the lock the offset is exact: a resize after 500 raw
// bytes is stored with 500, and replayUntil resizes there too.
void PtySession::resize(int rows, int cols) {
  std::lock_guard lock(mutex_);
  term_.resize(rows, cols);
  sizes_.push_back({raw_.size(), {rows, cols}});
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

// Applies to replies taken from now on; those already queued keep their time and are still sent.
void PtySession::answerCursorQueries(bool answer, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  answerDelay_ = delay;
}

// The reading thread changes term_ at any moment, so this and the similar readers below hold the
// mutex for the whole look.
PtySession::CellView PtySession::cell(int row, int col) const {
  std::lock_guard lock(mutex_);
  return term_.cell(row, col);
}

std::string PtySession::rowText(int row) const {
  std::lock_guard lock(mutex_);
  return term_.rowText(row);
}

std::string PtySession::screenText() const {
  std::lock_guard lock(mutex_);
  return term_.screenText();
}

std::pair<int, int> PtySession::cursor() const {
  std::lock_guard lock(mutex_);
  return term_.cursor();
}

bool PtySession::cursorVisible() const {
  std::lock_guard lock(mutex_);
  return term_.cursorVisible();
}

int PtySession::bellCount() const {
  std::lock_guard lock(mutex_);
  return term_.bellCount();
}

bool PtySession::scrollRegionIsWholeScreen() {
  std::lock_guard lock(mutex_);
  return term_.scrollRegionIsWholeScreen();
}

bool PtySession::autowrapIsOn() {
  std::lock_guard lock(mutex_);
  return term_.autowrapIsOn();
}

bool PtySession::programStopped() const {
  std::ifstream stat("/proc/" + std::to_string(programPid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // pid (name) state ...: the name may hold blanks and parentheses.
  std::size_t close = line.rfind(')');
  // The state letter stands two places after the last parenthesis: in "42 (a) b) T 1" that is T.
  // If the process is gone the line is empty and the answer is false.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

bool PtySession::waitUntilStopped(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!programStopped()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What it wrote before the stop is read and on the screen: nothing waits
  // on the terminal, and nothing more came for a while.
  std::size_t seen = static_cast<std::size_t>(-1);
  // The start value matches no real size, so at least two looks 50 ms apart are needed before the
  // output counts as settled.
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t now;
    {
      std::lock_guard lock(mutex_);
      now = raw_.size();
    }
    int waiting = 0;
    ::ioctl(master_, FIONREAD, &waiting);
    if (now == seen && waiting == 0) return true;
    seen = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The stop itself was seen, so running out of time while output settles is still a success.
  return true;
}

termios PtySession::modes() const {
  termios now{};
  ::tcgetattr(master_, &now);  // the master's ioctls reach the terminal's own modes
  return now;
}

void PtySession::setModes(const termios& modes) { ::tcsetattr(master_, TCSANOW, &modes); }

// Opens the terminal by its name, so the bytes pass through its output processing and reach the
// screen mixed with the program's own. O_NOCTTY keeps it from becoming the test's controlling
// terminal.
void PtySession::writeAsOtherProgram(std::string_view bytes) {
  int fd = ::open(slaveName_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "open " << slaveName_ << ": " << std::strerror(errno);
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

const std::string& PtySession::raw() const {
  std::lock_guard lock(mutex_);
  // The reading thread goes on appending to raw_, so the caller gets a reference to a copy
  // instead. The next call overwrites that copy.
  rawCopy_ = raw_;
  return rawCopy_;
}

// Plays the first end raw bytes into a new terminal, with each resize at its own offset. With 25
// by 80 at 0, 30 by 100 at 500 and end 700, it feeds 500 bytes, resizes and feeds 200 more.
std::unique_ptr<VirtualTerminal> PtySession::replayUntil(std::size_t end) const {
  std::lock_guard lock(mutex_);
  end = std::min(end, raw_.size());
  auto replay =
      std::make_unique<VirtualTerminal>(sizes_.front().second.first, sizes_.front().second.second);
  std::size_t at = 0;
  auto feedUpTo = [&](std::size_t until) {
    // In pieces: libvterm takes one call's bytes on its stack.
    for (; at < until; at = std::min(until, at + 16384)) {
      // For 40000 bytes the pieces are 16384, 16384 and 7232.
      replay->feed(std::string_view(raw_).substr(at, std::min(until, at + 16384) - at));
    }
  };
  // Entry 0 is the size the terminal was made with. Offsets never decrease, as raw_ only grows, so
  // the loop can stop at the first one past end.
  for (std::size_t i = 1; i < sizes_.size() && sizes_[i].first <= end; ++i) {
    feedUpTo(sizes_[i].first);
    replay->resize(sizes_[i].second.first, sizes_[i].second.second);
  }
  feedUpTo(end);
  return replay;
}

}  // namespace kavro::test
