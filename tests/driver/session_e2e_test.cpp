// Runs as a POSIX session has them: a path with a blank in it, FIFOs where
// files are expected.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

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

}  // namespace
}  // namespace kavro::test
