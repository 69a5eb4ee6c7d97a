// Whole runs whose console cannot be written or read as usual: standard
// output a file, a full device, closed, a pipe never read or without reader;
// standard input closed or empty; terminals that are dumb or never answer.
// The run writes every file all the same, and no wait for a key hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using Files = std::map<std::string, std::string>;
using Output = RunOptions::Output;
using Input = RunOptions::Input;

constexpr std::string_view kHeader = "[cls]\r\n[white]\r\n";
constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

// A run with every phase at work: both statement files, the stand-in tools.
void prepareWholeRun(const FaultFolder& folder) {
  folder.dir().write("NEWS.TXT", manyRecords(3, 2));
  folder.dir().write("header.mec", kHeader);
  folder.dir().write("footer.mec", "[enter]\r\n");
}

// A run that fails while header.tmp is open for appending: a converted line
// longer than a line may be.
const std::string& convertedBeforeTheLongLine() {
  static const std::string text = mecLines(900);
  return text;
}
void prepareFailingRun(const FaultFolder& folder) {
  folder.installConverter(convertedBeforeTheLongLine() + std::string(40000, 'x') + "\r\n" +
                          mecLines(300, 'B'));
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  folder.dir().write("header.mec", kHeader);
}
void expectFailingRunFiles(const FaultFolder& folder) {
  EXPECT_EQ(folder.dir().read("HEADER.TMP"), std::string(kHeader) + convertedBeforeTheLongLine());
  EXPECT_EQ(folder.dir().read("KAVRO.TMP").substr(0, 900), convertedBeforeTheLongLine());
  EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
  EXPECT_FALSE(folder.dir().exists("KAVRO.BBS"));
}

struct Baseline {
  RunResult result;
  Files files;
};

// The undisturbed run with standard output a pipe that is read.
Baseline wholeRunBaseline() {
  FaultFolder folder(kDos);
  prepareWholeRun(folder);
  RunResult result = folder.run({"-V"});
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  return {result, snapshot(folder.dir())};
}

struct OutputCase {
  std::string name;
  Output kind;
  std::filesystem::path file;  // for Output::File; empty: a file of the side folder
};

const std::vector<OutputCase>& outputCases() {
  static const std::vector<OutputCase> cases = {
      {"a file", Output::File, {}},
      {"a full device", Output::File, "/dev/full"},
      {"closed", Output::Closed, {}},
      {"a pipe without reader", Output::ReaderGone, {}},
  };
  return cases;
}

RunOptions withOutput(const FaultFolder& folder, const OutputCase& c,
                      std::vector<std::string> args = {}) {
  RunOptions options = folder.options(std::move(args));
  options.stdoutKind = c.kind;
  options.stdoutFile = c.file.empty() ? folder.side().path() / "stdout.txt" : c.file;
  return options;
}

TEST(StandardOutput, EveryFileIsWrittenWhateverTheOutputIs) {
  const Baseline baseline = wholeRunBaseline();
  for (const OutputCase& c : outputCases()) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(kDos);
    prepareWholeRun(folder);
    RunResult result = runProgram(folder.exe(), withOutput(folder, c, {"-V"}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(snapshot(folder.dir()), baseline.files);
    if (c.kind == Output::File && c.file.empty()) {
      // The program's lines and the tools' own output, in order.
      EXPECT_EQ(folder.side().read("stdout.txt"), baseline.result.out);
    }
  }
}

TEST(StandardOutput, FailureLeavesTheFilesAsTheFailingStepLeftThem) {
  for (const OutputCase& c : outputCases()) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(kDos);
    prepareFailingRun(folder);
    RunResult result = runProgram(folder.exe(), withOutput(folder, c));
    EXPECT_EQ(result.exitStatus, 255) << result.err;
    expectFailingRunFiles(folder);
    if (c.kind == Output::File && c.file.empty()) {
      const std::string out = folder.side().read("stdout.txt");
      EXPECT_TRUE(std::regex_search(out, reportAtEnd("Illegal function call", kDos))) << out;
      EXPECT_EQ(out.find("Hit any key"), std::string::npos);
    }
  }
}

TEST(StandardOutput, PipedIntoHeadOfOneLine) {
  const Baseline baseline = wholeRunBaseline();
  FaultFolder folder(kDos);
  prepareWholeRun(folder);
  const std::string status = (folder.side().path() / "status").string();
  RunOptions options = folder.options();
  options.args = {"-c",
                  "{ '" + folder.exe().string() + "' -V; echo $? > '" + status + "'; } | head -1"};
  RunResult result = runProgram("/bin/sh", options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Checking Current directory for necessary files . . .\r\n");
  EXPECT_EQ(folder.side().read("status"), "0\n");  // not 141, a death by SIGPIPE
  EXPECT_EQ(snapshot(folder.dir()), baseline.files);
}

// A reader that stopped reading: the console gives up on it after a while
// and the run goes on. Under the switch the tools write to the same stuck
// pipe: their output reaches it through the program, which gives up on it as
// on its own. (Each case takes that while, so each is a test of its own.)
struct FullPipeCase {
  std::string name;
  bool failing;  // a run that ends with the failure report
  std::vector<std::string> args;
};
void PrintTo(const FullPipeCase& c, std::ostream* out) { *out << c.name; }

class FullPipeNeverRead : public ::testing::TestWithParam<FullPipeCase> {};

TEST_P(FullPipeNeverRead, EndsTheRunAsWithAReader) {
  const FullPipeCase& c = GetParam();
  FaultFolder folder(kDos);
  if (c.failing) {
    prepareFailingRun(folder);
  } else {
    prepareWholeRun(folder);
  }
  RunOptions options = folder.options(c.args);
  options.stdoutKind = Output::FullPipe;
  RunResult result = runProgram(folder.exe(), options);
  EXPECT_EQ(result.exitStatus, c.failing ? 255 : 0) << result.err;
  if (c.failing) {
    expectFailingRunFiles(folder);
  } else {
    EXPECT_EQ(snapshot(folder.dir()), wholeRunBaseline().files);
  }
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, FullPipeNeverRead,
                         ::testing::Values(FullPipeCase{"EveryFileWritten", false, {}},
                                           FullPipeCase{"FailureReportNotHeldUp", true, {}},
                                           FullPipeCase{"UnderTheSwitch", false, {"-V"}}),
                         [](const auto& info) { return info.param.name; });

TEST(StandardInput, ClosedOrEmptyNeverWaitsForAKey) {
  for (Input input : {Input::Closed, Input::Null}) {
    SCOPED_TRACE(input == Input::Closed ? "closed" : "/dev/null");
    for (bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "failing run" : "whole run");
      FaultFolder folder(kDos);
      failing ? prepareFailingRun(folder) : prepareWholeRun(folder);
      RunOptions options = folder.options();
      options.stdinKind = input;
      PtySession session(folder.exe(), options);
      // No key is ever typed.
      EXPECT_EQ(session.wait(60s), failing ? 255 : 0) << session.screenText();
      EXPECT_EQ(session.raw().find("Hit any key"), std::string::npos);
      if (failing) {
        EXPECT_TRUE(
            std::regex_search(session.screenText(), reportRow("Illegal function call", kDos)))
            << session.screenText();
        expectFailingRunFiles(folder);
      } else {
        EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
      }
    }
  }
}

// What the terminal receives for a plain stream: its line feeds become CR LF
// on the way (the terminal's output processing).
std::string throughTheTerminal(const std::string& plain) {
  std::string bytes;
  for (char c : plain) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

TEST(Terminal, DumbOrUnnamedGetsThePlainStream) {
  FaultFolder reference(kDos);
  reference.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  const RunResult plain = reference.run();
  ASSERT_EQ(plain.exitStatus, 0);

  const std::vector<std::pair<std::string, std::optional<std::string>>> terms = {
      {"dumb", "dumb"}, {"empty", ""}, {"unset", std::nullopt}};
  for (const auto& [name, term] : terms) {
    SCOPED_TRACE(name);
    FaultFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    RunOptions options = folder.options();
    options.env.emplace_back("TERM", term);
    PtySession session(folder.exe(), options);
    ASSERT_EQ(session.wait(60s), 0) << session.screenText();
    // Byte for byte: no escape sequence, no query, CP437 bytes as they are.
    EXPECT_EQ(session.raw(), throughTheTerminal(plain.out));
  }
}

TEST(Terminal, DumbTerminalStillAsksForAKeyAfterAFailure) {
  FaultFolder folder(kDos);
  prepareFailingRun(folder);
  RunOptions options = folder.options();
  options.env.emplace_back("TERM", "dumb");
  PtySession session(folder.exe(), options);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s)) << session.screenText();
  EXPECT_TRUE(std::regex_search(session.screenText(), reportRow("Illegal function call", kDos)))
      << session.screenText();
  EXPECT_EQ(session.typeUntilExit("x", 30s), 255);
  EXPECT_EQ(session.raw().find('\x1b'), std::string::npos);
  expectFailingRunFiles(folder);
}

// PtySession's terminal answers no cursor-position query unless told to.
TEST(Terminal, NeverAnsweringTerminalAfterEveryCommand) {
  const Baseline baseline = wholeRunBaseline();
  FaultFolder folder(kDos);
  prepareWholeRun(folder);
  PtySession session(folder.exe(), folder.options({"-V"}));
  ASSERT_EQ(session.wait(60s), 0) << session.screenText();
  SCOPED_TRACE(session.screenText());
  EXPECT_EQ(snapshot(folder.dir()), baseline.files);
  // The compiler's last line is below the window; the shell goes on under it.
  EXPECT_EQ(session.rowText(21), kDone);
  EXPECT_EQ(session.rowText(23), "Done!");
  EXPECT_EQ(session.cursor(), std::make_pair(24, 1));
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(session.scrollRegionIsWholeScreen());
}

TEST(Terminal, NeverAnsweringTerminalThenAFailure) {
  FaultFolder folder(kDos);
  prepareFailingRun(folder);
  PtySession session(folder.exe(), folder.options({"-V"}));
  ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s)) << session.screenText();
  EXPECT_TRUE(std::regex_search(session.screenText(), reportRow("Illegal function call", kDos)))
      << session.screenText();
  EXPECT_EQ(session.typeUntilExit("x", 30s), 255);
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(session.scrollRegionIsWholeScreen());
  expectFailingRunFiles(folder);
}

}  // namespace
}  // namespace kavro::test
