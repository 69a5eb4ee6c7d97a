// The board's real converter and compiler behind the wrappers that
// kavro-init makes, from the first good run to a footer the compiler
// rejects. Skipped where the tools are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

std::string fileOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BoardTools, ACompileThatFailsLeavesTheServedDisplayFileAsItWas) {
  const std::filesystem::path tools = boardToolsDir();
  if (!std::filesystem::exists(tools / "mecca") || !std::filesystem::exists(tools / "ansi2mec")) {
    GTEST_SKIP() << "the board's ansi2mec and mecca are not in " << tools
                 << " (KAVRO_BOARDTOOLS_BIN)";
  }
  TempDir dir;
  RunResult init =
      runIn(dir, (binDir() / "kavro-init").string(), {"news", "--tools-dir", tools.string()});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  dir.write("news/header.mec", fileOf(sourceDir() / "examples/demo/header.mec"));
  dir.write("news/footer.mec", fileOf(sourceDir() / "examples/demo/footer.mec"));
  const std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"COMSPEC", (libexecDir() / "kavrocmd").string()}, {"PATH", "/usr/bin:/bin"}};
  const std::string kavrodos = (binDir() / "kavrodos").string();

  RunResult good = runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}, env);
  ASSERT_EQ(good.exitStatus, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written."),
            std::string::npos);
  const std::string served = dir.read("news/KAVRO.BBS");
  EXPECT_FALSE(served.empty());
  EXPECT_EQ(dir.read("news/MECCA.LOG").substr(dir.read("news/MECCA.LOG").size() - 6), "Done!\n");

  dir.write("news/footer.mec", "[brightgreen]Hello\r\n[notatoken]Bad token here\r\n");
  RunResult bad = runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}, env);
  EXPECT_EQ(bad.exitStatus, 255) << bad.out;
  EXPECT_TRUE(
      std::regex_search(bad.out, std::regex(reportPattern("File not found", "KAVRODOS") + "\r\n$")))
      << bad.out;
  EXPECT_EQ(dir.read("news/KAVRO.BBS"), served);
  const std::string log = dir.read("news/MECCA.LOG");
  EXPECT_NE(log.find("Undefined symbol: `notatoken'"), std::string::npos) << log;
  EXPECT_NE(log.find("*** 2 errors in compile ***\n"
                     "MECCA.EXE: the compiler reports errors, so KAVRO.BBS stays as it was.\n"),
            std::string::npos)
      << log;

  // Mended, the next run (the OS/2 program this time) replaces it.
  dir.write("news/footer.mec", "[lightgreen]Hello\r\n");
  RunResult mended = runIn(
      dir, "/bin/sh", {"-c", "cd news && exec " + (binDir() / "kavroos2").string() + " -V"}, env);
  EXPECT_EQ(mended.exitStatus, 0) << mended.out;
  EXPECT_NE(dir.read("news/KAVRO.BBS"), served);
  EXPECT_NE(dir.read("news/KAVRO.BBS").find("Hello"), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
