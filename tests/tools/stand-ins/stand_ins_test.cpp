// The converter and compiler stand-ins, run for real in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kConverter = helperProgram("ans2mec");
const std::string kCompiler = helperProgram("mecca");

// Two bulletin lines as the news phase writes them.
const std::string kAnsi =
    "\x1B[0;1;40;34m\xDA\xC4\xBF\r\n"
    "\x1B[0;1;44;33m Board [news] \x1B[0;1;40;37m\r\n";
// What the converter must make of kAnsi. Each escape sequence becomes one bracketed colour token,
// three in all, and the literal "[" of "[news]" is doubled so that it does not open a token, while
// its "]" stays single.
const std::string kMecca =
    "[lightblue on black]\xDA\xC4\xBF\r\n"
    "[yellow on blue] Board [[news] [white on black]\r\n";
// What the compiler must make of kMecca. A colour token becomes 0x16 0x01 and an attribute byte
// with the background in the high four bits: yellow (14) on blue (1) gives 0x1E.
const std::string kDisplay =
    "\x16\x01\x09\xDA\xC4\xBF\r\n"
    "\x16\x01\x1E Board [news] \x16\x01\x0F\r\n";

TEST(Ans2mec, WritesTheMeccaSourceUnderTheUpperCaseName) {
  TempDir dir;
  dir.write("KAVRO.ANS", kAnsi);
  RunResult run = runIn(dir, kConverter, {"kavro.ans"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "ans2mec: KAVRO.ANS -> KAVRO.MEC, 3 colour tokens\n");
  EXPECT_EQ(dir.read("KAVRO.MEC"), kMecca);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KAVRO.ANS", "KAVRO.MEC"}));
}

// The earlier source is longer than the new one, so a rewrite that did not cut the file would
// leave a tail for the comparison to find. The output also keeps the name found on disk and adds
// no second KAVRO.MEC.
TEST(Ans2mec, ReplacesAnEarlierSourceInAnyLetterCase) {
  TempDir dir;
  dir.write("kavro.ans", kAnsi);
  dir.write("Kavro.Mec", kMecca + kMecca + "[yellow enter]\r\n");
  EXPECT_EQ(runIn(dir, kConverter, {"KAVRO.ANS"}).exitStatus, 0);
  EXPECT_EQ(dir.read("Kavro.Mec"), kMecca);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Kavro.Mec", "kavro.ans"}));
}

TEST(Mecca, CompilesTheSourceAndSaysDone) {
  TempDir dir;
  dir.write("KAVRO.MEC", kMecca + "[yellow enter]\r\n");
  RunResult run = runIn(dir, kCompiler, {"kavro.mec"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "mecca: compiling KAVRO.MEC\nDone!\n");
  // In the added line `yellow' alone gives 0x0E, and `enter' puts a CR LF ahead of the line's own,
  // hence two in a row.
  EXPECT_EQ(dir.read("KAVRO.BBS"), kDisplay + "\x16\x01\x0E\r\n\r\n");
}

TEST(Mecca, ReportsBadTokensAsTheBoardsCompilerAndKeepsTheOldDisplayFile) {
  TempDir dir;
  dir.write("KAVRO.MEC", "[cls]\r\n[notatoken]News\r\n[white on]x\r\n[brightgreen]\r\n");
  dir.write("KAVRO.BBS", "earlier");
  RunResult run = runIn(dir, kCompiler, {"kavro.mec"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out,
            "mecca: compiling KAVRO.MEC\n"
            "    Warning: Label reference `notatoken' is not preceded by a `goto'.\n"
            "    Warning: Label reference `brightgreen' is not preceded by a `goto'.\n"
            "KAVRO.MEC(3): `on' without the word it needs\n"
            "    Undefined symbol: `notatoken'\n"
            "    Undefined symbol: `brightgreen'\n"
            "\n"
            "*** 3 errors in compile ***\n");
  EXPECT_EQ(dir.read("KAVRO.BBS"), "earlier");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KAVRO.BBS", "KAVRO.MEC"}));
}

TEST(StandIns, FailOnFilesTheyCannotUse) {
  struct Case {
    const char* title;
    std::string tool;
    std::vector<std::string> files;  // written read-only when the name ends in "!"
    std::string argument;
    std::string err;
  } cases[] = {
      {"no input", kConverter, {}, "kavro.ans", "ans2mec: KAVRO.ANS: File not found\n"},
      {"read-only output",
       kConverter,
       {"KAVRO.ANS", "KAVRO.MEC!"},
       "kavro.ans",
       "ans2mec: KAVRO.MEC: Path/File access error\n"},
      {"no input", kCompiler, {"KAVRO.ANS"}, "kavro.mec", "mecca: KAVRO.MEC: File not found\n"},
      {"read-only output",
       kCompiler,
       {"KAVRO.MEC", "kavro.bbs!"},
       "kavro.mec",
       "mecca: KAVRO.BBS: Path/File access error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + ": " + c.title);
    TempDir dir;
    // A copy, because the "!" mark is cut off before the name is used.
    for (std::string name : c.files) {
      bool readOnly = name.back() == '!';
      if (readOnly) name.pop_back();
      if (readOnly) {
        writeReadOnly(dir, name, "old");
      } else {
        dir.write(name, "old");
      }
    }
    // Taken after the setup, so the comparison below shows that a failed run neither adds nor
    // removes a file.
    auto before = dir.names();
    RunResult run = runIn(dir, c.tool, {c.argument});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.names(), before);
  }
}

// The programs lie there as upper-case .EXE files but are called in lower case without the
// extension. The interpreter gets its command once as a single argument and once in separate ones.
TEST(StandIns, RunThroughTheInterpreterAsTheProgramStartsThem) {
  TempDir dir;
  std::filesystem::copy_file(kConverter, dir.path() / "ANS2MEC.EXE");
  std::filesystem::copy_file(kCompiler, dir.path() / "MECCA.EXE");
  dir.write("kavro.ans", kAnsi);
  const std::string interpreter = helperProgram("kavrocmd");
  RunResult run = runIn(dir, interpreter, {"/C ans2mec kavro.ans > nul"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // The converter's report line went to `nul', so nothing may reach standard output.
  EXPECT_EQ(run.out, "");
  run = runIn(dir, interpreter, {"/C", "mecca", "kavro.mec"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "mecca: compiling KAVRO.MEC\nDone!\n");
  // The compiler read the KAVRO.MEC that the first command left, so this proves both steps.
  EXPECT_EQ(dir.read("KAVRO.BBS"), kDisplay);
}

}  // namespace
}  // namespace kavro::test
