// Folder set-up, run for real: the files it makes and keeps, and runs of the
// programs in the folder it made, with fake board tools that record what
// they were given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kInit = (binDir() / "kavro-init").string();
constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

/// The printed line that begins with the prefix, without its indent.
std::string printedLine(const std::string& out, std::string_view prefix) {
  auto at = out.find("\n  " + std::string(prefix));
  if (at == std::string::npos) return "";
  at += 3;
  return out.substr(at, out.find('\n', at) - at);
}

/// Runs "cd FOLDER && COMSPEC=... PROGRAM" as kavro-init printed it.
RunResult runAsPrinted(const TempDir& dir, const std::string& init, std::string_view program,
                       const std::string& extra = "") {
  std::string cd = printedLine(init, "cd ");
  std::string line = printedLine(init, "COMSPEC=");
  if (program == "kavroos2")
    line = line.substr(0, line.find(' ') + 1) + (binDir() / "kavroos2").string();
  EXPECT_FALSE(cd.empty() || line.empty()) << init;
  return runIn(dir, "/bin/sh", {"-c", cd + " && " + line + extra}, {{"PATH", "/usr/bin:/bin"}});
}

/// Fake board tools in board/bin: each logs its folder and arguments, then
/// does its work as the real tool would (the converter wants its input
/// spelled exactly, the compiler ends with "Done!").
void writeBoardTools(const TempDir& dir, bool withCompiler = true) {
  const std::string log = (dir.path() / "tools.log").string();
  writeScript(dir, "board/bin/ansi2mec",
              "echo \"ansi2mec|$(pwd)|$*\" >> '" + log +
                  "'\n"
                  "[ -f \"$1\" ] || { echo \"ansi2mec: cannot open $1\"; exit 1; }\n"
                  "cp \"$1\" \"$2\" && echo \"ansi2mec: $1 -> $2\"");
  if (withCompiler) {
    writeScript(dir, "board/bin/mecca",
                "echo \"mecca|$(pwd)|$*\" >> '" + log +
                    "'\n"
                    "cp \"$1\" \"$2\" && echo \"Compiling $1\" && echo 'Done!'");
  }
}

TEST(KavroInit, StandInsByDefaultAndTheRunAsPrinted) {
  TempDir dir;
  RunResult init = runIn(dir, kInit, {"news"});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  const std::filesystem::path news = dir.path() / "news";
  EXPECT_NE(init.out.find("kavro-init: " + news.string() + "\n"), std::string::npos) << init.out;
  for (const std::string line :
       {"  ANS2MEC.EXE  made: the converter stand-in\n",
        "  MECCA.EXE    made: the compiler stand-in\n",
        "  ANS2MECP.EXE made: the converter stand-in\n",
        "  MECCAP.EXE   made: the compiler stand-in\n",
        "  NEWS.TXT     made: the example news; put your own news in its place\n"}) {
    EXPECT_NE(init.out.find(line), std::string::npos) << line << init.out;
  }
  EXPECT_EQ(printedLine(init.out, "COMSPEC="),
            "COMSPEC=" + (libexecDir() / "kavrocmd").lexically_normal().string() + " " +
                (binDir() / "kavrodos").string());
  for (const char* name : {"ANS2MEC.EXE", "ANS2MECP.EXE"}) {
    EXPECT_EQ(fileBytes(news / name), fileBytes(libexecDir() / "ans2mec"));
    EXPECT_TRUE(executable(news / name));
  }
  for (const char* name : {"MECCA.EXE", "MECCAP.EXE"}) {
    EXPECT_EQ(fileBytes(news / name), fileBytes(libexecDir() / "mecca"));
    EXPECT_TRUE(executable(news / name));
  }
  EXPECT_EQ(fileBytes(news / "NEWS.TXT"), fileBytes(sourceDir() / "examples/demo/NEWS.TXT"));

  for (std::string_view program : {"kavrodos", "kavroos2"}) {
    SCOPED_TRACE(program);
    RunResult run = runAsPrinted(dir, init.out, program);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kDone), std::string::npos) << run.out;
  }
  EXPECT_TRUE(std::filesystem::exists(news / "KAVRO.BBS"));
}

TEST(KavroInit, NeverReplacesAFileInAnyLetterCase) {
  TempDir dir;
  dir.write("news/news.txt", "my own news\r\n");
  dir.write("news/Mecca.Exe", "my own compiler");
  std::filesystem::create_symlink("nowhere", dir.path() / "news/ANS2MECP.EXE");
  RunResult init = runIn(dir, kInit, {"news"});
  EXPECT_EQ(init.exitStatus, 0) << init.err;
  EXPECT_NE(init.out.find("  ANS2MEC.EXE  made: the converter stand-in\n"), std::string::npos);
  EXPECT_NE(init.out.find("  Mecca.Exe    left as it is (a file of that name is there)\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  ANS2MECP.EXE left as it is (a file of that name is there)\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  news.txt     left as it is (a file of that name is there)\n"),
            std::string::npos)
      << init.out;
  EXPECT_EQ(dir.read("news/news.txt"), "my own news\r\n");
  EXPECT_EQ(dir.read("news/Mecca.Exe"), "my own compiler");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "news/ANS2MECP.EXE"));
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "news")) {
    made.push_back(entry.path().filename().string());
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"ANS2MEC.EXE", "ANS2MECP.EXE", "MECCAP.EXE",
                                            "Mecca.Exe", "news.txt"}));

  // Run again: everything is there now, and nothing changes.
  RunResult again = runIn(dir, kInit, {"news"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out.find("made:"), std::string::npos) << again.out;
}

TEST(KavroInit, BoardToolsWrappersStartTheRealToolsByAbsolutePath) {
  TempDir dir;
  writeBoardTools(dir);
  const std::string board = (dir.path() / "board/bin").string();
  RunResult init =
      runIn(dir, kInit, {"news", "--board-tools"}, {{"PATH", board + ":/usr/bin:/bin"}});
  ASSERT_EQ(init.exitStatus, 0) << init.out << init.err;
  EXPECT_NE(init.out.find("  ANS2MEC.EXE  made: a wrapper that starts " + board +
                          "/ansi2mec KAVRO.ANS KAVRO.MEC\n"),
            std::string::npos)
      << init.out;
  EXPECT_NE(init.out.find("  MECCAP.EXE   made: a wrapper that starts " + board +
                          "/mecca KAVRO.MEC KAVRO.BBS\n"),
            std::string::npos)
      << init.out;

  // The run's PATH does not hold the board's tools: the wrappers name them.
  RunResult run = runAsPrinted(dir, init.out, "kavrodos", " -V");
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Done!"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(kDone), std::string::npos) << run.out;
  const std::string news = (dir.path() / "news").string();
  EXPECT_EQ(dir.read("tools.log"), "ansi2mec|" + news + "|KAVRO.ANS KAVRO.MEC\n" + "mecca|" + news +
                                       "|KAVRO.MEC KAVRO.BBS\n");
  EXPECT_EQ(dir.read("news/KAVRO.BBS"), dir.read("news/KAVRO.MEC"));

  // A bulletin left in lower case keeps its spelling, and the converter,
  // which matches names with regard to case, is handed that spelling.
  std::filesystem::remove(dir.path() / "tools.log");
  std::filesystem::remove(dir.path() / "news/KAVRO.ANS");
  dir.write("news/kavro.ans", "");
  RunResult os2 = runAsPrinted(dir, init.out, "kavroos2");
  EXPECT_EQ(os2.exitStatus, 0) << os2.out << os2.err;
  EXPECT_EQ(dir.read("tools.log"), "ansi2mec|" + news + "|kavro.ans KAVRO.MEC\n" + "mecca|" + news +
                                       "|KAVRO.MEC KAVRO.BBS\n");
}

TEST(KavroInit, BoardToolsFromANamedFolderOrNone) {
  TempDir dir;
  writeBoardTools(dir);
  const std::string board = (dir.path() / "board/bin").string();
  RunResult named =
      runIn(dir, kInit, {"--tools-dir", "board/bin", "news"}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_NE(dir.read("news/MECCA.EXE").find("exec " + board + "/mecca \"$in\" KAVRO.BBS\n"),
            std::string::npos)
      << dir.read("news/MECCA.EXE");

  // A missing tool: nothing is made, not even the folder.
  TempDir half;
  writeBoardTools(half, false);
  const std::string halfBoard = (half.path() / "board/bin").string();
  RunResult missing =
      runIn(half, kInit, {"news", "--board-tools"}, {{"PATH", halfBoard + ":/usr/bin:/bin"}});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kavro-init: mecca (the board's compiler) is not along PATH; name its folder with "
            "--tools-dir DIR. Nothing was made.\n");
  EXPECT_FALSE(half.exists("news"));
  RunResult wrongFolder = runIn(half, kInit, {"news", "--tools-dir=nowhere"});
  EXPECT_EQ(wrongFolder.exitStatus, 1);
  EXPECT_EQ(
      wrongFolder.err.rfind("kavro-init: ansi2mec (the board's converter) is not in nowhere;", 0),
      0u)
      << wrongFolder.err;
}

TEST(KavroInit, UsageErrors) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a", "b"}, {"-x", "a"}, {"a", "--tools-dir"}, {""}}) {
    RunResult usage = runIn(dir, kInit, args);
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.err.rfind("usage: kavro-init FOLDER", 0), 0u) << usage.err;
  }
  EXPECT_EQ(runIn(dir, kInit, {"--help"}).exitStatus, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavro::test
