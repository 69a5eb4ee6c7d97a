/*
 * Starts real scripts and programs through runProgramAndWait and checks what the command saw, what
 * it sent back and what the caller is left with. The scripts report on themselves, through files
 * or through their output, which the relay callbacks collect piece by piece. Signal masks, signal
 * actions and standard streams belong to the whole test process, so the tests that change them
 * save them first and put them back at the end.
 */
#include "platform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "files/file_fixture.h"

namespace kavro {
namespace {

using HostProcess = test::FileFixture;

// These are expected to be ignored after takeOverSignals and not ignored in a command. The save
// and restore loops below count to four, so a change of this list has to change them and the saved
// array too.
constexpr int kTakenOver[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// The "SigIgn" or "SigBlk" mask of a /proc/<pid>/status text.
std::uint64_t signalMask(const std::string& status, const std::string& field) {
  // A matching line holds the field, a colon, a tab and hexadecimal digits; stoull skips the tab
  // by itself.
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + ":"))
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << "no " << field << " in " << status;
  return 0;
}

// Signal n is bit n-1 of the kernel's mask: SIGINT, which is 2, gives 0x2, and SIGPIPE, which is
// 13, gives 0x1000.
std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

TEST_F(HostProcess, TheCommandGetsTheSignalsBack) {
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOver[i], nullptr, &saved[i]);
  sigset_t block, previousMask;
  // A blocked mask is inherited over fork and exec, so these two would show in the command's
  // SigBlk unless the start cleared them.
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &block, &previousMask);

  host::takeOverSignals();
  const std::string own = readFile("/proc/self/status");
  for (int signal : kTakenOver) EXPECT_NE(signalMask(own, "SigIgn") & bit(signal), 0u) << signal;

  // exec turns the shell itself into cat, so /proc/self describes the very process that was
  // started.
  writeFile("STATUS.SH", "#!/bin/sh\nexec cat /proc/self/status > \"$1\"\n");
  ::chmod("STATUS.SH", 0755);
  EXPECT_EQ(host::runProgramAndWait("./STATUS.SH", {"STATUS.SH", "child.txt"}), 0);
  const std::string child = readFile("child.txt");
  // Ignored signals stay ignored over exec, unlike caught ones, so they are default here only if
  // the start has reset them.
  for (int signal : kTakenOver) EXPECT_EQ(signalMask(child, "SigIgn") & bit(signal), 0u) << signal;
  EXPECT_EQ(signalMask(child, "SigBlk"), 0u);

  ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOver[i], &saved[i], nullptr);
}

TEST_F(HostProcess, ArgvIsPassedWholeAndTheStatusIgnored) {
  // The shell's printf repeats its format for each argument, so the brackets show where every one
  // begins and ends: the double blank survives and the empty last one appears as []. The exit
  // status 9 must not come back as the result.
  writeFile("ARGS.SH", "#!/bin/sh\nprintf '[%s]' \"$@\" > args.txt\nexit 9\n");
  ::chmod("ARGS.SH", 0755);
  EXPECT_EQ(host::runProgramAndWait("ARGS.SH", {"ARGS.SH", "/C a  b > nul", ""}), 0);
  EXPECT_EQ(readFile("args.txt"), "[/C a  b > nul][]");
}

TEST_F(HostProcess, StartFailuresComeBackAsTheirErrno) {
  EXPECT_EQ(host::runProgramAndWait("/no/such/program", {"x"}), ENOENT);
  // The system refuses to execute a folder with EACCES.
  EXPECT_EQ(host::runProgramAndWait(dir().string(), {"x"}), EACCES);
  // A folder that is not there, with the output ours and with a relay.
  const std::string gone = (dir() / "gone").string();
  host::CommandOutput inGone;
  inGone.folder = &gone;
  // The shell itself exists, so ENOENT can only stand for the missing folder.
  EXPECT_EQ(host::runProgramAndWait("/bin/sh", {"sh", "-c", "true"}, inGone), ENOENT);
  inGone.relay = [](void*, std::string_view) {};
  EXPECT_EQ(host::runProgramAndWait("/bin/sh", {"sh", "-c", "true"}, inGone), ENOENT);
}

// The test's own standard input and error on files while it lives.
class StreamsOnFiles {
 public:
  // The real streams are duplicated before the files replace them. Flushing first sends text
  // already buffered for standard error to the real stream instead of into the file.
  StreamsOnFiles(const std::string& input, const std::string& errors)
      : input_(::dup(STDIN_FILENO)), errors_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::open(input.c_str(), O_RDONLY | O_CLOEXEC), STDIN_FILENO);
    ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), STDERR_FILENO);
  }
  ~StreamsOnFiles() {
    ::dup2(input_, STDIN_FILENO);
    ::dup2(errors_, STDERR_FILENO);
    ::close(input_);
    ::close(errors_);
  }
  // A copy would restore and close the same two saved descriptors a second time.
  StreamsOnFiles(const StreamsOnFiles&) = delete;
  StreamsOnFiles& operator=(const StreamsOnFiles&) = delete;

 private:
  int input_;
  int errors_;
};

struct Relayed {
  std::string bytes;
  pid_t started = 0;
};
// The context is the Relayed that CommandOutput::context points to, so it must outlive the run.
// Output may come in several pieces, hence appending.
void relayTo(void* context, std::string_view bytes) {
  static_cast<Relayed*>(context)->bytes += bytes;
}
void startedAs(void* context, pid_t child) { static_cast<Relayed*>(context)->started = child; }

// Where a relayed command's errors go, the folder it starts in and the
// input it reads.
TEST_F(HostProcess, ARelayedCommandStartsAsAsked) {
  writeFile("SHOW.SH",
            "#!/bin/sh\necho out\necho err >&2\npwd -P\n"
            "if read line; then echo \"read $line\"; else echo \"input ended\"; fi\n");
  ::chmod("SHOW.SH", 0755);
  writeFile("TYPED.TXT", "typed\n");
  std::filesystem::create_directory("inner");
  const std::string script = (dir() / "SHOW.SH").string();
  // pwd -P prints a path without symbolic links, so the expected folders must be resolved the same
  // way.
  const std::string here = std::filesystem::canonical(dir()).string();
  const std::string inner = std::filesystem::canonical(dir() / "inner").string();
  struct Case {
    const char* name;
    bool errorsToo;
    const std::string* folder;
    bool noInput;
    std::string relayed;
    std::string ourErrors;  ///< what reached the program's own standard error
  };
  // With the errors relayed too, err must stand between out and the folder, in the order written.
  // For no input, TYPED.TXT is still on the test's own standard input, so "input ended" proves
  // that the command did not inherit it.
  const Case cases[] = {
      {"output alone", false, nullptr, false, "out\n" + here + "\nread typed\n", "err\n"},
      {"errors too", true, nullptr, false, "out\nerr\n" + here + "\nread typed\n", ""},
      {"in a folder", false, &inner, false, "out\n" + inner + "\nread typed\n", "err\n"},
      {"no input", false, nullptr, true, "out\n" + here + "\ninput ended\n", "err\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relayed relayed;
    host::CommandOutput output;
    output.relay = relayTo;
    output.standardErrorToo = c.errorsToo;
    output.context = &relayed;
    output.folder = c.folder;
    output.noInput = c.noInput;
    output.started = startedAs;
    {
      // The block ends before the checks, so a failure message goes to the real standard error and
      // not into ERRORS.TXT.
      const StreamsOnFiles streams("TYPED.TXT", "ERRORS.TXT");
      EXPECT_EQ(host::runProgramAndWait(script, {"SHOW.SH"}, output), 0);
    }
    EXPECT_EQ(relayed.bytes, c.relayed);
    EXPECT_EQ(readFile("ERRORS.TXT"), c.ourErrors);
    EXPECT_GT(relayed.started, 0);
  }
}

// Set from a signal handler, hence this type. The handler otherwise calls just open and close,
// which are async-signal-safe, and the file it creates tells the waiting script that the signal
// got through.
volatile sig_atomic_t letIn = 0;
void noteLetIn(int) {
  letIn = 1;
  ::close(::open("LET-IN", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

// A caller that holds a signal back over the start knows the command's
// process id at once, and gets the signal while the command runs.
TEST_F(HostProcess, ASignalHeldOverTheStartIsLetInWhileTheCommandRuns) {
  // The script prints its own process id, signals its parent and then looks for LET-IN up to 100
  // times, 0.05 seconds apart. A signal that is never let in therefore ends after some five
  // seconds with "held" instead of hanging the test.
  writeFile("ASK.SH",
            "#!/bin/sh\necho $$\nkill -USR1 $PPID\ni=0\n"
            "while [ ! -e LET-IN ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
            "if [ -e LET-IN ]; then echo let in; else echo held; fi\n");
  ::chmod("ASK.SH", 0755);
  struct sigaction note {};
  struct sigaction before {};
  note.sa_handler = noteLetIn;
  sigemptyset(&note.sa_mask);
  ::sigaction(SIGUSR1, &note, &before);
  sigset_t held;
  sigset_t open;
  sigemptyset(&held);
  sigaddset(&held, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &held, &open);
  letIn = 0;

  Relayed relayed;
  host::CommandOutput output;
  output.relay = relayTo;
  output.context = &relayed;
  output.started = startedAs;
  // This mask was saved before SIGUSR1 was blocked, so waiting under it lets the pending signal
  // in.
  output.waitMask = &open;
  EXPECT_EQ(host::runProgramAndWait("./ASK.SH", {"ASK.SH"}, output), 0);
  // The first line matches only if the id reported at the start is that of the script itself, not
  // of some process in between.
  EXPECT_EQ(relayed.bytes, std::to_string(relayed.started) + "\nlet in\n");
  sigset_t now;
  ::sigprocmask(SIG_SETMASK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGUSR1), 1) << "held again after the command";

  ::sigprocmask(SIG_SETMASK, &open, nullptr);
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(letIn, 1);
}

// relayInto ignores its context and collects here, so each run has to begin by clearing it.
std::string relayed;
void relayInto(void* /*context*/, std::string_view bytes) { relayed += bytes; }

// A process the command leaves behind holding its output (a pipe, or the
// pseudo-terminal of screen mode) does not hold the run: the relay ends
// once the interpreter has ended and its output is read, the process still
// running.
TEST_F(HostProcess, TheRelayEndsWithTheCommandNotWithWhatItLeftBehind) {
  // The sleep gives up its input and errors but keeps the script's standard output, so the relay's
  // far end stays open for up to 120 seconds. Its process id is left in a file for the test.
  writeFile("LEAVE.SH",
            "#!/bin/sh\nprintf 'before\\n'\nsleep 120 2>/dev/null </dev/null &\n"
            "echo $! > leftover.txt\nprintf 'after\\n'\n");
  ::chmod("LEAVE.SH", 0755);
  for (auto [name, terminal] :
       {std::pair{"pipe", std::optional<host::TerminalSize>{}},
        std::pair{"pseudo-terminal", std::optional<host::TerminalSize>{{25, 80}}}}) {
    SCOPED_TRACE(name);
    relayed.clear();
    EXPECT_EQ(host::runProgramAndWait("./LEAVE.SH", {"LEAVE.SH"}, {relayInto, terminal, nullptr}),
              0);
    const pid_t leftover = std::stoi(readFile("leftover.txt"));
    // Signal 0 delivers nothing and just tells whether the process exists.
    EXPECT_EQ(::kill(leftover, 0), 0) << "the process left behind still runs";
    ::kill(leftover, SIGKILL);
    // A terminal's output processing turns each line feed into carriage return and line feed; a
    // pipe leaves the bytes alone.
    EXPECT_EQ(relayed, terminal ? "before\r\nafter\r\n" : "before\nafter\n");
  }
}

}  // namespace
}  // namespace kavro
