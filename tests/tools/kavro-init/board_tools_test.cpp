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

// Reads a whole file as raw bytes, so the "\r\n" line ends of the footers survive. A path that
// cannot be opened gives an empty string rather than an error.
std::string fileOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One folder goes through three runs: good, rejected and mended. Each run is judged against the
// display file the first one left, so their order matters.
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
  // The demo's header and footer go in before the first run, so that the good run takes real board
  // markup through both tools.
  dir.write("news/header.mec", fileOf(sourceDir() / "examples/demo/header.mec"));
  dir.write("news/footer.mec", fileOf(sourceDir() / "examples/demo/footer.mec"));
  // A nullopt value takes the variable out of the environment. The PATH holds just the system
  // folders, so the wrappers have to find the board's tools by the path written in them.
  const std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"COMSPEC", std::nullopt}, {"PATH", "/usr/bin:/bin"}};
  const std::string kavrodos = (binDir() / "kavrodos").string();

  RunResult good = runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}, env);
  ASSERT_EQ(good.exitStatus, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written."),
            std::string::npos);
  // Kept as the baseline: the rejected run must leave these same bytes, and the mended run must
  // change them.
  const std::string served = dir.read("news/KAVRO.BBS");
  EXPECT_FALSE(served.empty());
  EXPECT_EQ(dir.read("news/MECCA.LOG").substr(dir.read("news/MECCA.LOG").size() - 6), "Done!\n");

  // Two words the compiler does not know, brightgreen and notatoken. The log counts both as "2
  // errors", while the wrapper's own line quotes just the first, brightgreen.
  dir.write("news/footer.mec", "[brightgreen]Hello\r\n[notatoken]Bad token here\r\n");
  RunResult bad = runIn(dir, "/bin/sh", {"-c", "cd news && exec " + kavrodos}, env);
  EXPECT_EQ(bad.exitStatus, 255) << bad.out;
  // The closing "\r\n$" ties the report to the end of the output, so anything printed after it
  // fails the test.
  EXPECT_TRUE(
      std::regex_search(bad.out, std::regex(reportPattern("File not found", "KAVRODOS") + "\r\n$")))
      << bad.out;
  EXPECT_EQ(dir.read("news/KAVRO.BBS"), served);
  const std::string log = dir.read("news/MECCA.LOG");
  EXPECT_NE(log.find("Undefined symbol: `notatoken'"), std::string::npos) << log;
  EXPECT_NE(log.find("*** 2 errors in compile ***\n"
                     "MECCA.EXE: the compiler reports errors (Undefined symbol: `brightgreen'; all "
                     "of it in MECCA.LOG), so KAVRO.BBS stays as it was.\n"),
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

TEST(BoardTools, AFailedToolSaysWhyAboveTheReportInABatchJobsOutput) {
  const std::filesystem::path tools = boardToolsDir();
  if (!std::filesystem::exists(tools / "mecca") || !std::filesystem::exists(tools / "ansi2mec")) {
    GTEST_SKIP() << "the board's ansi2mec and mecca are not in " << tools
                 << " (KAVRO_BOARDTOOLS_BIN)";
  }
  // One way for a run to fail. The two compiler cases report address 0301:0023 and the converter
  // case 0301:001D, so the report also shows which of the two steps stopped the run.
  struct Case {
    const char* title;
    std::string program;
    std::string breaks;  // a shell line run in the folder before the run
    std::string line;    // the wrapper's line
    std::string report;
  } cases[] = {
      {"a footer the compiler rejects", "kavrodos", "printf '[lightgren]Hello\\r\\n' >footer.mec",
       "MECCA.EXE: the compiler reports errors (Undefined symbol: `lightgren'; all of it in "
       "MECCA.LOG), so KAVRO.BBS stays as it was.",
       "File not found in module KAVRODOS at address 0301:0023"},
      {"the OS/2 names", "kavroos2", "printf '[lightgren]Hello\\r\\n' >footer.mec",
       "MECCAP.EXE: the compiler reports errors (Undefined symbol: `lightgren'; all of it in "
       "MECCA.LOG), so KAVRO.BBS stays as it was.",
       "File not found in module KAVROOS2 at address 0301:0023"},
      // A folder where the converter's file should go: the converter cannot write it.
      {"a converter that cannot write", "kavrodos", "mkdir .KAVRO.MEC.new",
       "ANS2MEC.EXE: the converter ended with status 1 (Error opening `.KAVRO.MEC.new' for "
       "write!; all of it in ANS2MEC.LOG), so KAVRO.MEC stays as it was.",
       "File not found in module KAVRODOS at address 0301:001D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    ASSERT_EQ(
        runIn(dir, (binDir() / "kavro-init").string(), {"news", "--tools-dir", tools.string()})
            .exitStatus,
        0);
    const std::string program = (binDir() / c.program).string();
    // A good run first, so that there is a display file to protect. It runs before the case's
    // shell line, which would make it fail too.
    ASSERT_EQ(runIn(dir, "/bin/sh", {"-c", "cd news && exec " + program + " </dev/null >/dev/null"})
                  .exitStatus,
              0);
    const std::string served = dir.read("news/KAVRO.BBS");

    // The program is not started with exec, because the shell must live on to echo its status.
    // Both of the program's streams go to the file "out" in the order written, which leaves
    // run.out holding the status alone. Should the breaking command fail, the program does not
    // start and the status is not 255.
    RunResult run = runIn(
        dir, "/bin/sh",
        {"-c", "cd news && " + c.breaks + " && " + program + " </dev/null >../out 2>&1; echo $?"},
        {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.out, "255\n") << run.err;
    const std::string out = dir.read("out");
    // Without -V the tool's own words go to /dev/null; the wrapper's line
    // does not, and the report is the last line.
    const auto said = out.find("\n" + c.line + "\n");
    EXPECT_NE(said, std::string::npos) << out;
    EXPECT_EQ(out.find("Compiling"), std::string::npos) << out;
    // Guards the subtraction below: the sizes are unsigned, so a short output would wrap round to
    // a huge offset. The 2 is for the "\r\n" after the report.
    ASSERT_GE(out.size(), c.report.size() + 2);
    EXPECT_EQ(out.substr(out.size() - c.report.size() - 2), c.report + "\r\n") << out;
    EXPECT_LT(said, out.size() - c.report.size() - 2);
    EXPECT_EQ(dir.read("news/KAVRO.BBS"), served);
    // The first letter tells the tools apart: ANS2MEC.EXE begins with A, MECCA.EXE and MECCAP.EXE
    // with M. Both compiler names share MECCA.LOG.
    const std::string log = dir.read(c.line[0] == 'A' ? "news/ANS2MEC.LOG" : "news/MECCA.LOG");
    EXPECT_EQ(log.substr(log.size() - c.line.size() - 1), c.line + "\n");
  }
}

TEST(BoardTools, TheCronRecipeMailsAFailedRunInUtf8) {
  const std::filesystem::path tools = boardToolsDir();
  if (!std::filesystem::exists(tools / "mecca") || !std::filesystem::exists(tools / "ansi2mec")) {
    GTEST_SKIP() << "the board's ansi2mec and mecca are not in " << tools
                 << " (KAVRO_BOARDTOOLS_BIN)";
  }
  // The crontab line as the README gives it, after its "cd".
  const std::string readme = fileOf(sourceDir() / "README.md");
  // The line end and the four blanks pin the match to the README's indented crontab line. A
  // reworded schedule or folder there fails the ASSERT below.
  const std::string start = "\n    30 6 * * *  cd /srv/bbs/news && ";
  const auto at = readme.find(start);
  ASSERT_NE(at, std::string::npos);
  // The match begins on a line end, so the search for the next one starts at at + 1. What lies
  // between the "&& " and that line end is the command.
  const std::string job =
      readme.substr(at + start.size(), readme.find('\n', at + 1) - at - start.size());
  TempDir dir;
  ASSERT_EQ(runIn(dir, (binDir() / "kavro-init").string(), {"news", "--tools-dir", tools.string()})
                .exitStatus,
            0);
  // As cron runs it, with kavrodos where PATH finds it, in a UTF-8 locale.
  const std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"COMSPEC", std::nullopt},
      {"PATH", binDir().string() + ":/usr/bin:/bin"},
      {"LC_ALL", "C.UTF-8"}};
  RunResult good = runIn(dir, "/bin/sh", {"-c", "cd news && " + job}, env);
  EXPECT_EQ(good.exitStatus, 0);
  // Cron mails whatever a job prints, so a good run must print nothing on either stream.
  EXPECT_EQ(good.out + good.err, "");

  // A footer word with a code page 437 letter in it (0x82, é), which the
  // compiler names.
  dir.write("news/footer.mec", "[caf\x82]Hello\r\n");
  RunResult bad = runIn(dir, "/bin/sh", {"-c", "cd news && " + job}, env);
  EXPECT_EQ(bad.err, "");
  const std::string& mail = bad.out;
  // The same letter as the reader should see it: in UTF-8 it is the two bytes C3 A9, and no longer
  // the single byte 0x82.
  const std::string line =
      "MECCA.EXE: the compiler reports errors (Undefined symbol: `caf\u00e9'; all of it in "
      "MECCA.LOG), so KAVRO.BBS stays as it was.\n";
  EXPECT_EQ(mail.rfind("kavrodos: exit status 255\n", 0), 0u) << mail;
  EXPECT_NE(mail.find("Running MECCA.EXE on KAVRO.MEC . . . \r\n" + line +
                      "\r\nFile not found in module KAVRODOS at address 0301:0023\r\n"
                      "--- the end of MECCA.LOG:\n"),
            std::string::npos)
      << mail;
  // The wrapper's line comes twice in the mail: above the report, and again as the last line of
  // the log's end.
  EXPECT_EQ(mail.substr(mail.size() - line.size()), line) << mail;
  EXPECT_EQ(mail.find('\x82'), std::string::npos);
  RunOptions check;
  // A conversion from UTF-8 to UTF-8 serves as a check, since iconv ends with a non-zero status at
  // a byte sequence that is not valid UTF-8.
  check.args = {"-f", "UTF-8", "-t", "UTF-8"};
  check.cwd = dir.path();
  check.stdinData = mail;
  EXPECT_EQ(runProgram("/usr/bin/iconv", check).exitStatus, 0) << mail;
}

}  // namespace
}  // namespace kavro::test
