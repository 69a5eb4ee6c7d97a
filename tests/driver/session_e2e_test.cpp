// Runs as a POSIX session has them: signals that end or stop the run, a
// start in the background, a memory limit, a path with a blank in it, FIFOs
// where files are expected. After each the terminal must be as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The last SGR sequence the program wrote, "" if none.
std::string lastSgr(const std::string& raw) {
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  std::string last;
  for (auto it = std::sregex_iterator(raw.begin(), raw.end(), sgr); it != std::sregex_iterator();
       ++it) {
    last = it->str();
  }
  return last;
}

// As the normal end leaves it: cursor shown, autowrap on, whole-screen
// region, attributes reset, every mode as the run found it.
void expectTerminalGivenBack(PtySession& session) {
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(session.autowrapIsOn());
  EXPECT_TRUE(session.scrollRegionIsWholeScreen());
  EXPECT_EQ(lastSgr(session.raw()), "\x1b[0m");
  EXPECT_TRUE(sameModes(session.modes(), session.modesAtStart()));
}

class EachProgram : public ::testing::TestWithParam<const Program*> {};
INSTANTIATE_TEST_SUITE_P(Session, EachProgram, ::testing::Values(&kDos, &kOs2),
                         [](const auto& info) { return std::string(info.param->exe); });

// The stand-in converter says what it did; only under the switch does that
// reach standard output.
TEST_P(EachProgram, BlankInTheProgramsPathLeavesTheSwitchAlone) {
  const Program& p = *GetParam();
  TempDir install;
  const std::filesystem::path exe = install.path() / "board tools" / p.exe;
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::create_symlink(binDir() / p.exe, exe);
  for (const char* tail : {"-V", " -v"}) {
    SCOPED_TRACE(tail);
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    RunResult result = runProgram(exe, folder.options({tail}));
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("ans2mec: KAVRO.ANS -> KAVRO.MEC"), std::string::npos) << result.out;
  }
}

// A FIFO is no ordinary file: the check does not find it, a statement file
// that is one is skipped, and nothing waits for a peer that never comes.
TEST_P(EachProgram, FifoWhereAFileIsExpected) {
  const Program& p = *GetParam();
  struct Case {
    std::string fifo;
    std::string shown;  // a line of the output
  };
  const std::string advice = "Please make sure that NEWS.TXT exists in the current directory.";
  const std::vector<Case> cases = {
      {"NEWS.TXT", advice},
      {"news.txt", advice},
      {"header.mec", std::string(kDone)},
      {"FOOTER.MEC", std::string(kDone)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    RunFolder folder(p);
    if (c.fifo != "NEWS.TXT" && c.fifo != "news.txt") {
      folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    }
    ASSERT_EQ(::mkfifo((folder.path() / c.fifo).c_str(), 0644), 0);
    RunResult result = folder.run();
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
  }
}

// Where the run is when the signal comes, and what it has written by then.
struct Moment {
  std::string name;
  std::string news;      // NEWS.TXT
  std::string shown;     // the signal comes once this shows
  bool ansWritten;       // KAVRO.ANS is there
};

// A record whose one body line is a hole of 1 GiB: NUL bytes are dropped,
// so the news phase reads for a while and holds nothing.
void writeSlowNews(const TempDir& dir) {
  dir.write("NEWS.TXT", "24-12-95\r\nTitle\r\nBody");
  std::filesystem::resize_file(dir.path() / "NEWS.TXT", 1ull << 30);
  std::ofstream(dir.path() / "NEWS.TXT", std::ios::app | std::ios::binary) << "\r\n/***/\r\n";
}

TEST(EndingSignals, GiveTheTerminalBackAndEndTheRunBySignal) {
  const std::vector<Moment> moments = {
      {"the dots", newsRecord("24-12-95", "Title"), "Searching for NEWS.TXT", false},
      {"the pause", newsRecord("24-12-95", "Title"), "Looks like all the necessary files exist!",
       false},
      {"the news phase", "", std::string(kDos.buildLine), true},
      {"the key prompt", "24-12-95\r\n", "Hit any key to return to system", true},
  };
  for (int signal : {SIGTERM, SIGHUP}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " at " + m.name);
      RunFolder folder(kDos);
      if (m.news.empty()) {
        writeSlowNews(folder.dir());
      } else {
        folder.dir().write("NEWS.TXT", m.news);
      }
      PtySession session(folder.exe(), folder.options());
      ASSERT_TRUE(session.waitForText(m.shown, 30s)) << session.screenText();
      ::kill(session.programPid(), signal);
      EXPECT_EQ(session.wait(30s), 128 + signal) << session.screenText();
      expectTerminalGivenBack(session);
      EXPECT_EQ(folder.dir().exists("KAVRO.ANS"), m.ansWritten);
      EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
    }
  }
}

}  // namespace
}  // namespace kavro::test
