#include "platform/host_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

constexpr int kTakenOver[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};

// The "SigIgn" or "SigBlk" mask of a /proc/<pid>/status text.
std::uint64_t signalMask(const std::string& status, const std::string& field) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + ":"))
      return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << "no " << field << " in " << status;
  return 0;
}

std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

TEST_F(HostProcess, TheCommandGetsTheSignalsBack) {
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOver[i], nullptr, &saved[i]);
  sigset_t block, previousMask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &block, &previousMask);

  host::takeOverSignals();
  const std::string own = readFile("/proc/self/status");
  for (int signal : kTakenOver) EXPECT_NE(signalMask(own, "SigIgn") & bit(signal), 0u) << signal;

  writeFile("STATUS.SH", "#!/bin/sh\nexec cat /proc/self/status > \"$1\"\n");
  ::chmod("STATUS.SH", 0755);
  EXPECT_EQ(host::runProgramAndWait("./STATUS.SH", {"STATUS.SH", "child.txt"}), 0);
  const std::string child = readFile("child.txt");
  for (int signal : kTakenOver) EXPECT_EQ(signalMask(child, "SigIgn") & bit(signal), 0u) << signal;
  EXPECT_EQ(signalMask(child, "SigBlk"), 0u);

  ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  for (int i = 0; i < 4; ++i) ::sigaction(kTakenOver[i], &saved[i], nullptr);
}

TEST_F(HostProcess, ArgvIsPassedWholeAndTheStatusIgnored) {
  writeFile("ARGS.SH", "#!/bin/sh\nprintf '[%s]' \"$@\" > args.txt\nexit 9\n");
  ::chmod("ARGS.SH", 0755);
  EXPECT_EQ(host::runProgramAndWait("ARGS.SH", {"ARGS.SH", "/C a  b > nul", ""}), 0);
  EXPECT_EQ(readFile("args.txt"), "[/C a  b > nul][]");
}

TEST_F(HostProcess, StartFailuresComeBackAsTheirErrno) {
  EXPECT_EQ(host::runProgramAndWait("/no/such/program", {"x"}), ENOENT);
  EXPECT_EQ(host::runProgramAndWait(dir().string(), {"x"}), EACCES);
}

std::string relayed;
void relayInto(void* /*context*/, std::string_view bytes) { relayed += bytes; }

// A process the command leaves behind holding its output (a pipe, or the
// pseudo-terminal of screen mode) does not hold the run: the relay ends
// once the interpreter has ended and its output is read, the process still
// running.
TEST_F(HostProcess, TheRelayEndsWithTheCommandNotWithWhatItLeftBehind) {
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
    EXPECT_EQ(::kill(leftover, 0), 0) << "the process left behind still runs";
    ::kill(leftover, SIGKILL);
    EXPECT_EQ(relayed, terminal ? "before\r\nafter\r\n" : "before\nafter\n");
  }
}

}  // namespace
}  // namespace kavro
