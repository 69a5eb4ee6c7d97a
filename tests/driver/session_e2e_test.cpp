// Runs as a POSIX session has them: signals that end or stop the run, a
// start in the background, a memory limit, a path with a blank in it, FIFOs
// where files are expected. After each the terminal must be as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  std::string news;   // NEWS.TXT
  std::string shown;  // the signal comes once this shows
  bool ansWritten;    // KAVRO.ANS is there
};

// A record whose one body line is a hole of that many MiB: NUL bytes are
// dropped, so the news phase reads for a while and holds nothing.
void writeSlowNews(const TempDir& dir, std::uintmax_t mebibytes) {
  dir.write("NEWS.TXT", "24-12-95\r\nTitle\r\nBody");
  std::filesystem::resize_file(dir.path() / "NEWS.TXT", mebibytes << 20);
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
        writeSlowNews(folder.dir(), 4096);  // the run never gets to its end
      } else {
        folder.dir().write("NEWS.TXT", m.news);
      }
      PtySession session(folder.exe(), folder.options());
      ASSERT_TRUE(session.waitForText(m.shown, 30s)) << session.screenText();
      // In the news phase once it has opened the bulletin.
      while (m.ansWritten && !folder.dir().exists("KAVRO.ANS")) std::this_thread::sleep_for(1ms);
      ::kill(session.programPid(), signal);
      session.wait(30s);
      EXPECT_TRUE(WIFSIGNALED(session.waitStatus()) && WTERMSIG(session.waitStatus()) == signal)
          << std::hex << session.waitStatus() << "\n"
          << session.screenText();
      expectTerminalGivenBack(session);
      EXPECT_EQ(folder.dir().exists("KAVRO.ANS"), m.ansWritten);
      EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
    }
  }
}

// A run stopped and continued goes on to its end with the screen of an
// undisturbed run, whatever the shell did meanwhile: wrote its lines over the
// screen, cleared it, put its own modes back.
TEST(StopSignals, StoppedAndContinuedRunEndsWithTheRightScreen) {
  struct Case {
    int stop;
    std::string shown;  // the stop comes once this shows
    bool slowNews;
    bool slowConverter = false;
  };
  const std::vector<Case> cases = {
      {SIGTSTP, "Searching for NEWS.TXT", false},
      {SIGTSTP, "Looks like all the necessary files exist!", false},
      {SIGSTOP, "Looks like all the necessary files exist!", false},
      {SIGTSTP, std::string(kDos.buildLine), true},  // the news phase
      {SIGSTOP, std::string(kDos.buildLine), true},
      {SIGTSTP, "Running ANS2MEC.EXE", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.stop)) + " once \"" + c.shown + "\" shows");
    FaultFolder folder(kDos);
    if (c.slowNews) {
      writeSlowNews(folder.dir(), 256);
    } else {
      folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    }
    if (c.slowConverter) {
      folder.installScript(kDos.converterFile,
                           "sleep 1; exec '" + (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
    }
    RunOptions options = folder.options();
    options.job = RunOptions::Job::Foreground;
    PtySession session(folder.exe(), options);
    ASSERT_TRUE(session.waitForText(c.shown, 30s)) << session.screenText();
    ::kill(session.programPid(), c.stop);
    ASSERT_TRUE(session.waitUntilStopped(10s));
    if (c.stop == SIGTSTP) expectTerminalGivenBack(session);
    session.writeAsOtherProgram("\x1b[H\x1b[2J\n[1]+  Stopped    kavrodos\n$ fg\n");
    session.setModes(session.modesAtStart());
    ASSERT_TRUE(session.waitForText("$ fg", 10s));
    ::kill(session.programPid(), SIGCONT);

    ASSERT_EQ(session.wait(120s), 0) << session.screenText();
    SCOPED_TRACE(session.screenText());
    EXPECT_EQ(session.rowText(1), "\u25A0 KAVRO v2.01:  News file generator for Maximus/2");
    EXPECT_EQ(session.cell(1, 3).fg, 9);
    EXPECT_EQ(session.rowText(4), "\u25A0 " + std::string(kDos.buildLine));
    EXPECT_EQ(session.cell(4, 3).fg, 13);
    EXPECT_EQ(session.rowText(9), kDone);
    // Every line in its own colour, the first one after the stop as well.
    EXPECT_EQ(session.cell(6, 1).fg, 10);
    EXPECT_EQ(session.cell(7, 1).fg, 10);
    EXPECT_EQ(session.cell(9, 1).fg, 7);
    EXPECT_EQ(session.screenText().find("Stopped"), std::string::npos);
    expectTerminalGivenBack(session);
    EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
  }
}

// At the report's key, Ctrl-C and Ctrl-\ are keys like any other.
TEST(InterruptKeys, EndTheReportsWaitForAKey) {
  for (const auto& [program, key] : {std::pair{&kDos, "\x03"}, std::pair{&kOs2, "\x1c"}}) {
    SCOPED_TRACE(program->exe);
    RunFolder folder(*program);
    folder.dir().write("NEWS.TXT", "24-12-95\r\n");
    PtySession session(folder.exe(), folder.options());
    ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s));
    EXPECT_EQ(session.typeUntilExit(key, 20s), 255);
    expectTerminalGivenBack(session);
  }
}

// Started in the background of an interactive shell: the plain stream, no
// key prompt, no terminal mode touched, so nothing stops it for reading or
// setting the terminal.
TEST(Background, RunsAsAPlainStreamAndLeavesTheTerminalAlone) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing run" : "whole run");
    const std::string news = failing ? "24-12-95\r\n" : newsRecord("24-12-95", "Title");
    RunFolder reference(kDos);
    reference.dir().write("NEWS.TXT", news);
    const RunResult plain = reference.run();

    RunFolder folder(kDos);
    folder.dir().write("NEWS.TXT", news);
    RunOptions options = folder.options();
    options.job = RunOptions::Job::Background;
    PtySession session(folder.exe(), options);
    EXPECT_EQ(session.wait(60s), failing ? 255 : 0) << session.screenText();
    EXPECT_FALSE(session.programStopped());
    // The same bytes as into a pipe, but for the terminal's LF to CR LF.
    std::string expected;
    for (char c : plain.out) expected += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(session.raw(), expected);
    EXPECT_EQ(session.raw().find("Hit any key"), std::string::npos);
    EXPECT_TRUE(sameModes(session.modes(), session.modesAtStart()));
  }
}

// A record far bigger than the address space the run may have: the one
// failure path, "Out of memory", with everything written before it kept.
TEST(Memory, RecordBiggerThanTheAddressSpaceIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  RunFolder folder(kDos);
  std::string news = newsRecord("24-12-95", "First");
  news += "25-12-95\r\nHuge\r\n";
  const std::string line(30000, 'x');
  while (news.size() < (std::size_t{50} << 20)) news += line + "\r\n";
  news += "/***/\r\n";
  folder.dir().write("NEWS.TXT", news);
  RunOptions options = folder.options();
  options.addressSpaceLimit = std::size_t{40} << 20;
  PtySession session(folder.exe(), options);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system", 60s)) << session.screenText();
  EXPECT_TRUE(std::regex_search(session.screenText(), reportRow("Out of memory", kDos)))
      << session.screenText();
  EXPECT_EQ(session.typeUntilExit("x", 20s), 255);
  expectTerminalGivenBack(session);
  const std::string ans = folder.dir().read("KAVRO.ANS");
  EXPECT_NE(ans.find("First"), std::string::npos);
  EXPECT_EQ(ans.find("Huge"), std::string::npos);
}

// Standard output that takes no more bytes, and that others share: a socket
// nobody reads, a terminal whose output was stopped with Ctrl-S. The console
// is given up after its time limit, and the run writes every file.
TEST(StalledOutput, ConsoleGivenUpAndEveryFileWritten) {
  {
    SCOPED_TRACE("a socket nobody reads");
    RunFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    RunOptions options = folder.options();
    options.stdoutKind = RunOptions::Output::FullSocket;
    RunResult result = runProgram(folder.exe(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
  }
  for (const char* term : {"xterm-256color", "dumb"}) {
    SCOPED_TRACE(std::string("a terminal stopped with Ctrl-S, TERM=") + term);
    RunFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    RunOptions options = folder.options();
    options.env.emplace_back("TERM", term);
    PtySession session(folder.exe(), options);
    session.sendKeys("\x13");
    EXPECT_EQ(session.wait(90s), 0) << session.screenText();
    EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
  }
}

}  // namespace
}  // namespace kavro::test
