// The shipped interpreter, run for real in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tool_run.h"

namespace kavro::tooltest {
namespace {

const std::string kInterpreter = helper("kavrocmd");
// Bytes a text copy would spoil: NUL, the end-of-file mark, lone CR and LF,
// high bytes, and no line end at the end.
const std::string kAwkwardBytes = std::string("[cls]\r\nA\0B\x1A\rC\nD\xB0\xDB", 15);

Outcome command(const ScratchDir& dir, const std::string& line, std::vector<std::string> env = {}) {
  return runIn(dir.path(), {kInterpreter, "/C " + line}, env);
}

TEST(KavrocmdCopy, CopiesByteForByteUnderTheUpperCaseName) {
  ScratchDir dir;
  dir.write("HEADER.MEC", kAwkwardBytes);
  Outcome run = command(dir, "copy header.mec header.tmp");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "        1 file(s) copied\n");
  EXPECT_EQ(dir.read("HEADER.TMP"), kAwkwardBytes);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"HEADER.MEC", "HEADER.TMP"}));
}

TEST(KavrocmdCopy, ReplacesAnExistingTargetInItsOwnLetterCase) {
  ScratchDir dir;
  dir.write("header.mec", "short\r\n");
  dir.write("Header.Tmp", "a much longer earlier copy\r\n");
  Outcome run = command(dir, "COPY header.mec HEADER.TMP > nul");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.read("Header.Tmp"), "short\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Header.Tmp", "header.mec"}));
}

TEST(KavrocmdCopy, RefusesWhatItCannotDoAndLeavesTheTargetAlone) {
  struct Case {
    const char* title;
    void (*setUp)(const ScratchDir&);
    std::string line;
    std::string err;
  } cases[] = {
      {"missing source", [](const ScratchDir&) {}, "copy header.mec header.tmp",
       "copy: HEADER.MEC: File not found\n"},
      {"source is a folder", [](const ScratchDir& d) { d.makeDirectory("HEADER.MEC"); },
       "copy header.mec header.tmp", "copy: HEADER.MEC: File not found\n"},
      {"source is hidden", [](const ScratchDir& d) { d.write(".header.mec", "x"); },
       "copy .header.mec header.tmp", "copy: .HEADER.MEC: File not found\n"},
      {"read-only target",
       [](const ScratchDir& d) {
         d.write("HEADER.MEC", "new");
         d.write("header.tmp", "old", 0444);
       },
       "copy header.mec header.tmp", "copy: HEADER.TMP: Path/File access error\n"},
      {"target is a folder",
       [](const ScratchDir& d) {
         d.write("HEADER.MEC", "new");
         d.makeDirectory("HEADER.TMP");
       },
       "copy header.mec header.tmp", "copy: HEADER.TMP: Path/File access error\n"},
      {"one name", [](const ScratchDir& d) { d.write("HEADER.MEC", "new"); }, "copy header.mec",
       "Required parameter missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchDir dir;
    c.setUp(dir);
    auto before = dir.names();
    std::string oldTarget = dir.exists("header.tmp") ? dir.read("header.tmp") : "";
    Outcome run = command(dir, c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.names(), before);
    if (dir.exists("header.tmp")) {
      EXPECT_EQ(dir.read("header.tmp"), oldTarget);
    }
  }
}

TEST(KavrocmdCopy, CopyingAFileOntoItselfKeepsIt) {
  ScratchDir dir;
  dir.write("KAVRO.MEC", kAwkwardBytes);
  EXPECT_EQ(command(dir, "copy kavro.mec KAVRO.mec").status, 0);
  EXPECT_EQ(dir.read("KAVRO.MEC"), kAwkwardBytes);
}

TEST(KavrocmdPrograms, RunsTheProgramWithItsArgumentsAndExitStatus) {
  ScratchDir dir;
  dir.script("TOOL.EXE", "for a; do echo \"<$a>\"; done\necho oops >&2\nexit 3");
  Outcome run = command(dir, "tool  kavro.ans\tTWO");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "<kavro.ans>\n<TWO>\n");
  EXPECT_EQ(run.err, "oops\n");

  // Quiet: standard output is gone, standard error still shows.
  for (const char* tail : {" > nul", ">NUL", " >Nul "}) {
    run = command(dir, std::string("tool x") + tail);
    EXPECT_EQ(run.status, 3) << tail;
    EXPECT_EQ(run.out, "") << tail;
    EXPECT_EQ(run.err, "oops\n") << tail;
  }
}

TEST(KavrocmdPrograms, TakesTheLineAsOneArgumentOrAsSeveral) {
  ScratchDir dir;
  dir.script("MECCA.EXE", "echo \"$#:$1\"");
  const std::vector<std::vector<std::string>> forms = {
      {kInterpreter, "/C mecca kavro.mec"},
      {kInterpreter, "/C", "mecca", "kavro.mec"},
      {"CMD", "/C mecca kavro.mec"},
  };
  for (const auto& argv : forms) {
    Outcome run = runIn(dir.path(), argv, {}, kInterpreter);
    EXPECT_EQ(run.status, 0) << argv[1];
    EXPECT_EQ(run.out, "1:kavro.mec\n") << argv[1];
  }
}

TEST(KavrocmdPrograms, DoesNothingWithoutALine) {
  ScratchDir dir;
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {kInterpreter}, {"CMD", ""}, {kInterpreter, "/C"}, {kInterpreter, "/C > nul"}}) {
    Outcome run = runIn(dir.path(), argv, {}, kInterpreter);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
  }
  EXPECT_TRUE(dir.names().empty());
  Outcome run = runIn(dir.path(), {kInterpreter, "mecca", "kavro.mec"});
  EXPECT_EQ(run.status, 1);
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
    ScratchDir here, elsewhere, empty;
    for (const File& file : c.files) {
      const ScratchDir& dir = file.inPath ? elsewhere : here;
      dir.script(file.name, "echo " + file.name);
      if (!file.executable) dir.write(file.name, "#!/bin/sh\necho " + file.name + "\n");
    }
    Outcome run = command(here, c.word, {"PATH=" + empty.path() + "::" + elsewhere.path()});
    if (c.ran.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "Bad command or file name\n");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.ran + "\n");
    }
  }
}

TEST(KavrocmdPrograms, ASubfolderNamesNoProgram) {
  ScratchDir here, elsewhere;
  here.makeDirectory("MECCA.EXE");
  elsewhere.script("MECCA", "echo from path");
  Outcome run = command(here, "mecca kavro.mec", {"PATH=" + elsewhere.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "from path\n");
}

}  // namespace
}  // namespace kavro::tooltest
