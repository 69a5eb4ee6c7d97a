// One writer at a time in a news folder: runs started together take turns,
// a run waiting at its failure report holds nobody up, and nothing a run
// starts keeps the folder locked after it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHeader = "[white]HEADER LINE\r\n";
constexpr std::string_view kFooter = "[white]FOOTER LINE\r\n";

std::size_t occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

void prepare(const RunFolder& folder) {
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title", {"Body"}));
  folder.dir().write("header.mec", kHeader);
  folder.dir().write("footer.mec", kFooter);
}

// Whether `flock -n` gets the folder at once, as another writer would.
bool folderIsFree(const std::filesystem::path& folder) {
  const std::string command = "flock -n '" + folder.string() + "' true";
  return std::system(command.c_str()) == 0;
}

// Fifty pairs a program, ten folders at a time, the second run of a pair
// started 0 to 30 ms after the first.
void twoRunsAtOnce(const Program* p) {
  RunFolder reference(*p);
  prepare(reference);
  const RunResult alone = reference.run();
  ASSERT_EQ(alone.exitStatus, 0) << alone.out;
  const std::string mec = reference.dir().read("KAVRO.MEC");
  const std::string bbs = reference.dir().read("KAVRO.BBS");
  ASSERT_EQ(occurrences(mec, "HEADER LINE"), 1U);

  constexpr std::size_t kPairs = 50;
  constexpr std::size_t kAtOnce = 10;
  for (std::size_t first = 0; first < kPairs; first += kAtOnce) {
    std::vector<std::unique_ptr<RunFolder>> folders;
    std::vector<std::future<RunResult>> runs;
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      folders.push_back(std::make_unique<RunFolder>(*p));
      prepare(*folders.back());
    }
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      const RunFolder& folder = *folders[i];
      const auto delay = std::chrono::milliseconds((first + i) % 31);
      runs.push_back(std::async(std::launch::async, [&folder] { return folder.run(); }));
      runs.push_back(std::async(std::launch::async, [&folder, delay] {
        std::this_thread::sleep_for(delay);
        return folder.run();
      }));
    }
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      SCOPED_TRACE("pair " + std::to_string(first + i));
      const RunFolder& folder = *folders[i];
      for (std::size_t j = 0; j < 2; ++j) {
        const RunResult result = runs[2 * i + j].get();
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        // Waiting says nothing: the output is a lone run's.
        EXPECT_EQ(result.out, alone.out);
      }
      EXPECT_EQ(folder.dir().read("KAVRO.MEC"), mec);
      EXPECT_EQ(folder.dir().read("KAVRO.BBS"), bbs);
      EXPECT_FALSE(folder.dir().exists("KAVRO.TMP"));
      EXPECT_FALSE(folder.dir().exists("HEADER.TMP"));
    }
  }
}

TEST(FolderLock, TwoRunsStartedTogetherBothEndWellWithEveryFileWholeAndSingle) {
  twoRunsAtOnce(&kDos);
}

TEST(FolderLock, TwoOs2RunsStartedTogetherLikewise) { twoRunsAtOnce(&kOs2); }

TEST(FolderLock, ARunAtItsFailureReportHoldsNobodyUp) {
  FaultFolder folder(kDos);
  prepare(folder);
  const std::string converter = folder.dir().read("ANS2MEC.EXE");
  folder.installScript("ANS2MEC.EXE", "exit 0\n");  // writes nothing: the run fails
  PtySession failing(folder.exe(), folder.options());
  ASSERT_TRUE(failing.waitForText("Hit any key", 30s)) << failing.screenText();

  folder.dir().write("ANS2MEC.EXE", converter);
  auto second = std::async(std::launch::async, [&folder] { return folder.run(); });
  ASSERT_EQ(second.wait_for(60s), std::future_status::ready)
      << "the second run still waits for the one at its key prompt";
  EXPECT_EQ(second.get().exitStatus, 0);
  failing.sendKeys(" ");
  EXPECT_EQ(failing.wait(30s), 255);
}

TEST(FolderLock, HeldForTheWholeRunAndByNothingItLeaves) {
  FaultFolder folder(kDos);
  prepare(folder);
  // The converter looks at the lock while the run holds it, then leaves a
  // process behind that outlives the run.
  folder.installScript("ANS2MEC.EXE",
                       "if flock -n . true; then echo free > LOCK.SEEN; else echo held > "
                       "LOCK.SEEN; fi\n"
                       "sleep 20 >/dev/null 2>&1 &\n"
                       "echo $! > LEFT.PID\n"
                       "exec '" +
                           (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
  const RunResult result = folder.run();
  ASSERT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(folder.dir().read("LOCK.SEEN"), "held\n");
  EXPECT_TRUE(folderIsFree(folder.path())) << "the process the converter left holds the folder";
  const std::string pid = folder.dir().read("LEFT.PID");
  std::system(("kill " + pid).c_str());
}

// With the standard streams closed at start, the lock's descriptor must not
// take one of their places: the tools would get the folder, or nothing, as
// their output.
TEST(FolderLock, NeverTakesThePlaceOfAClosedStandardStream) {
  FaultFolder folder(kDos);
  prepare(folder);
  folder.installScript("ANS2MEC.EXE",
                       "for fd in 0 1 2; do if [ -e /proc/self/fd/$fd ]; then readlink "
                       "/proc/self/fd/$fd; else echo closed; fi; done > STREAMS.SEEN\n"
                       "exec '" +
                           (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
  RunOptions options = folder.options();
  options.stdoutKind = RunOptions::Output::Closed;
  options.stdinKind = RunOptions::Input::Closed;
  const RunResult result = runProgram(folder.exe(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string seen = folder.dir().read("STREAMS.SEEN");
  EXPECT_EQ(seen.substr(0, seen.find('\n')), "/dev/null") << seen;
  EXPECT_EQ(seen.find(folder.path().string() + "\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("closed"), std::string::npos) << seen;
}

}  // namespace
}  // namespace kavro::test
