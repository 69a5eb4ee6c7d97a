// The shipped interpreter, run for real in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kInterpreter = helperProgram("kavrocmd");
// Bytes a text copy would spoil: NUL, the end-of-file mark, lone CR and LF,
// high bytes, and no line end at the end.
const std::string kAwkwardBytes = std::string("[cls]\r\nA\0B\x1A\rC\nD\xB0\xDB", 15);

RunResult command(const TempDir& dir, const std::string& line,
                  std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  return runIn(dir, kInterpreter, {"/C " + line}, std::move(env));
}

TEST(KavrocmdCopy, CopiesByteForByteUnderTheUpperCaseName) {
  TempDir dir;
  dir.write("HEADER.MEC", kAwkwardBytes);
  RunResult run = command(dir, "copy header.mec header.tmp");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "        1 file(s) copied\n");
  EXPECT_EQ(dir.read("HEADER.TMP"), kAwkwardBytes);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"HEADER.MEC", "HEADER.TMP"}));
}

TEST(KavrocmdCopy, ReplacesAnExistingTargetInItsOwnLetterCase) {
  TempDir dir;
  dir.write("header.mec", "short\r\n");
  dir.write("Header.Tmp", "a much longer earlier copy\r\n");
  RunResult run = command(dir, "COPY header.mec HEADER.TMP > nul");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.read("Header.Tmp"), "short\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Header.Tmp", "header.mec"}));
}

TEST(KavrocmdCopy, RefusesWhatItCannotDoAndLeavesTheTargetAlone) {
  struct Case {
    const char* title;
    void (*setUp)(const TempDir&);
    std::string line;
    std::string err;
  } cases[] = {
      {"missing source", [](const TempDir&) {}, "copy header.mec header.tmp",
       "copy: HEADER.MEC: File not found\n"},
      {"hidden source", [](const TempDir& d) { d.write(".header.mec", "x"); },
       "copy .header.mec header.tmp", "copy: .HEADER.MEC: File not found\n"},
      {"source is a folder", [](const TempDir& d) { makeFolder(d, "HEADER.MEC"); },
       "copy header.mec header.tmp", "copy: HEADER.MEC: Path/File access error\n"},
      {"read-only target",
       [](const TempDir& d) {
         d.write("HEADER.MEC", "new");
         writeReadOnly(d, "header.tmp", "old");
       },
       "copy header.mec header.tmp", "copy: HEADER.TMP: Path/File access error\n"},
      {"target is a folder",
       [](const TempDir& d) {
         d.write("HEADER.MEC", "new");
         makeFolder(d, "HEADER.TMP");
       },
       "copy header.mec header.tmp", "copy: HEADER.TMP: Path/File access error\n"},
      {"one name", [](const TempDir& d) { d.write("HEADER.MEC", "new"); }, "copy header.mec",
       "Required parameter missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    c.setUp(dir);
    auto before = dir.names();
    bool hadTarget = dir.exists("header.tmp");
    RunResult run = command(dir, c.line);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.names(), before);
    if (hadTarget) {
      EXPECT_EQ(dir.read("header.tmp"), "old");
    }
  }
}

TEST(KavrocmdCopy, CopyingAFileOntoItselfKeepsIt) {
  TempDir dir;
  dir.write("KAVRO.MEC", kAwkwardBytes);
  EXPECT_EQ(command(dir, "copy kavro.mec KAVRO.mec").exitStatus, 0);
  EXPECT_EQ(dir.read("KAVRO.MEC"), kAwkwardBytes);
}

TEST(KavrocmdPrograms, RunsTheProgramWithItsArgumentsAndExitStatus) {
  TempDir dir;
  writeScript(dir, "TOOL.EXE", "for a; do echo \"<$a>\"; done\necho oops >&2\nexit 3");
  RunResult run = command(dir, "tool  kavro.ans\tTWO");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.out, "<kavro.ans>\n<TWO>\n");
  EXPECT_EQ(run.err, "oops\n");

  // Quiet: standard output is gone, standard error still shows.
  for (const char* tail : {" > nul", ">NUL", " >Nul "}) {
    run = command(dir, std::string("tool x") + tail);
    EXPECT_EQ(run.exitStatus, 3) << tail;
    EXPECT_EQ(run.out, "") << tail;
    EXPECT_EQ(run.err, "oops\n") << tail;
  }
}

TEST(KavrocmdPrograms, TakesTheLineAsOneArgumentOrAsSeveral) {
  TempDir dir;
  writeScript(dir, "MECCA.EXE", "echo \"$#:$1\"");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/C mecca kavro.mec"}, {"/C", "mecca", "kavro.mec"}, {"/c", "mecca kavro.mec"}}) {
    RunResult run = runIn(dir, kInterpreter, args);
    EXPECT_EQ(run.exitStatus, 0) << args[0];
    EXPECT_EQ(run.out, "1:kavro.mec\n") << args[0];
  }
}

TEST(KavrocmdPrograms, DoesNothingWithoutALine) {
  TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {""}, {"/C"}, {"/C > nul"}}) {
    RunResult run = runIn(dir, kInterpreter, args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out + run.err, "");
  }
  EXPECT_TRUE(dir.names().empty());
  RunResult run = runIn(dir, kInterpreter, {"mecca", "kavro.mec"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "usage: kavrocmd /C command line\n");
}

TEST(KavrocmdPrograms, FindsProgramsHereThenAlongThePath) {
  struct File {
    bool inPath;  // else in the current folder
    std::string name;
    bool executable = true;
  };
  struct Case {
    std::vector<File> files;
    std::string word;
    std::string ran;  // the name of the file that ran, "" for none
  } cases[] = {
      {{{false, "ans2mec.exe"}}, "ANS2MEC", "ans2mec.exe"},
      {{{false, "Run.Bat"}}, "run", "Run.Bat"},
      {{{false, "MECCA.EXE"}, {false, "MECCA.COM"}}, "mecca", "MECCA.COM"},
      {{{false, "MECCA.BAT"}, {false, "mecca"}}, "Mecca", "mecca"},
      {{{false, "mecca.exe"}, {false, "MECCA.EXE"}, {false, "Mecca.exe"}}, "mecca", "MECCA.EXE"},
      {{{false, "mecca.exe"}, {false, "Mecca.exe"}}, "mecca", "Mecca.exe"},
      {{{false, "mecca.exe"}}, "mecca.EXE", "mecca.exe"},
      {{{true, "mecca"}, {false, "MECCA.BAT"}}, "mecca", "MECCA.BAT"},
      {{{true, "Mecca.Exe"}}, "mecca", "Mecca.Exe"},
      {{{false, "MECCA.EXE", false}, {true, "mecca.exe"}}, "mecca", "mecca.exe"},
      {{{false, "MECCA.EXE", false}}, "mecca", ""},
      {{{false, "mecca.txt"}}, "mecca", ""},
      {{{false, "MECCA.EXE"}}, "mecca.ex", ""},
      {{}, "mecca", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " to run " + c.ran);
    TempDir here, elsewhere, empty;
    for (const File& file : c.files) {
      const TempDir& dir = file.inPath ? elsewhere : here;
      if (file.executable) {
        writeScript(dir, file.name, "echo " + file.name);
      } else {
        dir.write(file.name, "#!/bin/sh\necho " + file.name + "\n");
      }
    }
    RunResult run =
        command(here, c.word, {{"PATH", empty.path().string() + "::" + elsewhere.path().string()}});
    if (c.ran.empty()) {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "Bad command or file name\n");
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.out, c.ran + "\n");
    }
  }
}

TEST(KavrocmdPrograms, ASubfolderNamesNoProgram) {
  TempDir here, elsewhere;
  makeFolder(here, "MECCA.EXE");
  writeScript(elsewhere, "MECCA", "echo from path");
  RunResult run = command(here, "mecca kavro.mec", {{"PATH", elsewhere.path().string()}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "from path\n");
}

TEST(KavrocmdPrograms, AWordWithASlashIsLookedForInItsOwnFolder) {
  TempDir here, elsewhere;
  writeScript(elsewhere, "Tool.Exe", "echo \"$1\"");
  RunResult run = command(here, elsewhere.path().string() + "/TOOL x", {{"PATH", std::nullopt}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "x\n");
  run = command(here, "Tool.Exe", {{"PATH", elsewhere.path().string()}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  run = command(here, "./Tool.Exe", {{"PATH", elsewhere.path().string()}});
  EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
}  // namespace kavro::test
