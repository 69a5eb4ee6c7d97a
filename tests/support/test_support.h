#pragma once

// Shared helpers for the tests: build paths, temporary folders, program runs
// with captured output, and programs in a pseudo-terminal whose screen is read
// back through libvterm.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/virtual_terminal.h"

namespace kavro::test {

/// build/bin: kavrodos, kavroos2.
std::filesystem::path binDir();
/// build/libexec/kavro: kavrocmd, ans2mec, mecca.
std::filesystem::path libexecDir();
/// The source tree.
std::filesystem::path sourceDir();
/// The board's real ansi2mec and mecca (KAVRO_BOARDTOOLS_BIN); they may be absent.
std::filesystem::path boardToolsDir();

/// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at
/// the end, read-only files and folders included. Names are relative to it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const;
  /// Writes the bytes exactly (creates missing parent folders).
  void write(std::string_view name, std::string_view bytes) const;
  /// The bytes exactly; ADD_FAILURE and "" when the file is missing.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  /// Whether the entry is there, or comes within the time (looked for every 20 ms).
  bool appears(std::string_view name, std::chrono::milliseconds within) const;
  /// Entry names of the folder itself, sorted bytewise.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

/// How to start a program. Children always start in a session of their own
/// (no controlling terminal unless a PtySession gives them one), with every
/// signal at its default disposition and none blocked.
struct RunOptions {
  std::vector<std::string> args;  ///< after argv[0] (argv[0] is the exe path)
  std::filesystem::path cwd;      ///< required
  /// Set (value) or unset (nullopt), applied in order on top of our environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  /// runProgram: nullopt gives /dev/null. PtySession: nullopt gives the
  /// terminal, a value gives a pipe holding exactly these bytes.
  std::optional<std::string> stdinData;

  /// Standard input closed, or /dev/null; wins over stdinData (also under a
  /// PtySession, whose output stays the terminal).
  enum class Input { AsAbove, Closed, Null };
  Input stdinKind = Input::AsAbove;
  /// runProgram only: where standard output goes.
  enum class Output {
    Captured,    ///< a pipe read into RunResult::out
    Closed,      ///< no descriptor 1 at all
    File,        ///< stdoutFile, opened for writing (created, emptied)
    FullPipe,    ///< a pipe filled to the brim before the start and never read
    ReaderGone,  ///< a pipe whose reading end is closed before the start
    FullSocket,  ///< a stream socket filled to the brim before the start and never read
  };
  Output stdoutKind = Output::Captured;
  std::filesystem::path stdoutFile{};
  /// RLIMIT_FSIZE in bytes for the program and everything it starts.
  std::optional<unsigned long long> fileSizeLimit{};
  /// RLIMIT_AS in bytes, likewise.
  std::optional<unsigned long long> addressSpaceLimit{};
  /// Runs under this uid and gid with no supplementary groups (needs root).
  std::optional<std::pair<uid_t, gid_t>> runAs{};
  /// PtySession only: how the program is started on the terminal.
  enum class Job {
    Leader,      ///< as the session's leader, the terminal's foreground
    Foreground,  ///< by a stand-in shell as a job of its own, in the foreground
    Background,  ///< the same, left in the background
  };
  Job job = Job::Leader;
};

struct RunResult {
  int exitStatus;  ///< WEXITSTATUS, or 128 + signal number
  std::string out;
  std::string err;
};

/// Runs the program to its end with stdout and stderr captured through pipes.
/// After 120 s its process group is killed and the test fails.
RunResult runProgram(const std::filesystem::path& exe, const RunOptions& options);

/// The failure report line as a regular expression: the message, the module
/// and a location of two groups of four upper-case hex digits (captured).
std::string reportPattern(std::string_view message, std::string_view module);

/// A program running in a pseudo-terminal of rows x cols, its output pumped
/// into a VirtualTerminal by a thread of its own, so the program never stalls
/// on a full terminal. TERM is xterm-256color unless options.env says
/// otherwise; the terminal is the child's controlling terminal (/dev/tty),
/// in its default modes (echo, canonical input). Typical use:
///
///   PtySession pty(binDir() / "kavrodos", {.cwd = dir.path()});
///   ASSERT_TRUE(pty.waitForText("DONE!", 30s)) << pty.screenText();
///   EXPECT_EQ(pty.wait(30s), 0);
///   EXPECT_EQ(pty.cell(9, 1).fg, 7);
///
/// By default the terminal answers nothing (not even CSI 6 n), like one that
/// never reports; answerCursorQueries(true) makes it reply as libvterm does,
/// with its own cursor position, at once or after a delay (a slow link).
/// Pass answerQueries to the constructor when the program may ask at once,
/// before answerCursorQueries could be called.
class PtySession {
 public:
  using CellView = test::CellView;

  PtySession(const std::filesystem::path& exe, const RunOptions& options, int rows = 25,
             int cols = 80, bool answerQueries = false);
  /// Kills the child's process group if it is still running.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Types the bytes on the terminal's keyboard.
  void sendKeys(std::string_view bytes);
  /// Whether the text shows on one row of the screen within the time.
  bool waitForText(std::string_view utf8, std::chrono::milliseconds timeout);
  /// Waits for the child to end and its output to be read; returns its exit
  /// status (128 + signal). On timeout: ADD_FAILURE, kill, 128 + SIGKILL.
  int wait(std::chrono::milliseconds timeout);
  /// The status as waitpid gave it, once the child has ended (for telling a
  /// death by a signal from an exit with 128 + that number).
  int waitStatus() const { return waitStatus_; }
  /// Like wait, but nullopt (and the child left running) on timeout.
  std::optional<int> tryWait(std::chrono::milliseconds timeout);
  /// Types the keys every 250 ms until the program ends, as for a prompt
  /// that discards keys typed before it waits; then as wait.
  int typeUntilExit(std::string_view keys, std::chrono::milliseconds timeout);
  /// New size for the pty (TIOCSWINSZ; the kernel's SIGWINCH is left to the
  /// program's disposition) and for the screen.
  void resize(int rows, int cols);
  void answerCursorQueries(bool answer,
                           std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  CellView cell(int row, int col) const;  ///< 1-based
  std::string rowText(int row) const;
  std::string screenText() const;  ///< for failure messages
  std::pair<int, int> cursor() const;
  bool cursorVisible() const;
  int bellCount() const;
  bool scrollRegionIsWholeScreen();
  bool autowrapIsOn();

  /// The program itself (not the stand-in shell of a job).
  pid_t programPid() const { return programPid_; }
  /// Whether the program is stopped (job control).
  bool programStopped() const;
  /// Waits until it is and what it wrote before is on the screen; false on
  /// timeout.
  bool waitUntilStopped(std::chrono::milliseconds timeout) const;
  /// The terminal's modes when the session began, and now; set as a shell
  /// sets them.
  const termios& modesAtStart() const { return modesAtStart_; }
  termios modes() const;
  void setModes(const termios& modes);
  /// Bytes written to the terminal by another program (a shell), with the
  /// terminal's output processing.
  void writeAsOtherProgram(std::string_view bytes);
  /// Every byte the program wrote so far. The reference stays valid until
  /// the next call.
  const std::string& raw() const;
  /// The terminal as it stood once the program had written raw()[0, end):
  /// the same bytes and resizes, replayed on a fresh one.
  std::unique_ptr<VirtualTerminal> replayUntil(std::size_t end) const;

 private:
  void pump();
  void awaitHangUp();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  VirtualTerminal term_;
  std::string raw_;
  mutable std::string rawCopy_;
  /// Each size with the length of raw_ when it was set, the first at 0.
  std::vector<std::pair<std::size_t, std::pair<int, int>>> sizes_;
  bool answer_ = false;
  std::chrono::milliseconds answerDelay_{0};
  /// Answers held back until their time, oldest first.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lateAnswers_;
  bool eof_ = false;
  pid_t pid_ = -1;
  pid_t programPid_ = -1;
  termios modesAtStart_{};
  std::string slaveName_;
  std::optional<int> status_;
  int waitStatus_ = 0;
  int master_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int stdinWrite_ = -1;
  std::string stdinData_;
  std::thread pumper_;
};

}  // namespace kavro::test
