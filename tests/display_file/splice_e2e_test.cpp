// The display-file build through the real program: the command lines the
// interpreter is given, and KAVRO.MEC byte for byte after the splicing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Reads one call per line, with 0x1F between its arguments: "CMD", 0x1F, "/C mecca kavro.mec"
// becomes a vector of two. A separator at the very end of a line adds no empty item, and a log
// that cannot be opened gives no calls, which then fails the comparison with the expected ones.
std::vector<std::vector<std::string>> readArgvLog(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> argv;
    std::string item;
    std::istringstream fields(line);
    while (std::getline(fields, item, '\x1f')) argv.push_back(item);
    calls.push_back(argv);
  }
  return calls;
}

struct CommandCase {
  // Points at kDos or kOs2 itself, because the test tells the programs apart by address.
  const Program* program;
  bool verbose;
  bool header;
  std::vector<std::string> lines;  // what follows "/C "
};

TEST(CommandLines, ExactLinesInOrderForBothPrograms) {
  // Without -V the converter and the compiler get "> nul", with it they do not; the copy keeps ">
  // nul" even then. The copy appears only when header.mec exists, and it falls between the other
  // two.
  const std::vector<CommandCase> cases = {
      {&kDos, false, false, {"ans2mec kavro.ans > nul", "mecca kavro.mec > nul"}},
      {&kDos, true, false, {"ans2mec kavro.ans", "mecca kavro.mec"}},
      {&kDos,
       true,
       true,
       {"ans2mec kavro.ans", "copy header.mec header.tmp > nul", "mecca kavro.mec"}},
      {&kOs2, false, false, {"ans2mecp kavro.ans > nul", "meccap kavro.mec > nul"}},
      {&kOs2,
       true,
       true,
       {"ans2mecp kavro.ans", "copy header.mec header.tmp > nul", "meccap kavro.mec"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(std::string(c.program->exe) + (c.verbose ? " -V" : "") +
                 (c.header ? " header" : ""));
    RunFolder folder(*c.program);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    if (c.header) folder.dir().write("header.mec", "[cls]\r\n");
    RunOptions options =
        folder.options(c.verbose ? std::vector<std::string>{"-V"} : std::vector<std::string>{});
    const std::filesystem::path recorder = libexecDir() / "kavro_record_argv";
    const std::filesystem::path log = folder.path() / "argv.log";
    options.env = {{"COMSPEC", recorder.string()},
                   {"KAVRO_ARGV_LOG", log.string()},
                   {"KAVRO_RECORD_THEN_RUN", "1"}};
    RunResult result = runProgram(folder.exe(), options);
    // A failed run would stop partway through its commands, so the log is compared only after a
    // clean exit. ASSERT leaves the whole test, not just this row.
    ASSERT_EQ(result.exitStatus, 0) << result.out;

    // kOs2 passes the fixed name CMD as argv[0], whatever COMSPEC says; kDos passes the path from
    // COMSPEC.
    const std::string argv0 = c.program == &kOs2 ? "CMD" : recorder.string();
    std::vector<std::vector<std::string>> expected;
    for (const std::string& line : c.lines) expected.push_back({argv0, "/C " + line});
    // Comparing the whole list also catches an extra command, a missing one or a changed order.
    EXPECT_EQ(readArgvLog(log), expected);
  }
}

// Without COMSPEC a program takes the interpreter installed beside its own
// bin/ folder (a link to the program leads to the real one's); only where
// that is absent, and with no /COMMAND.COM on this machine, the start fails.
TEST(CommandLines, DefaultInterpreterWithoutComspec) {
  struct Case {
    std::string name;
    // Speaks of the temporary prefix only. In the link row nothing is installed there, and the
    // interpreter is found beside the program that the link leads to.
    bool interpreterBeside;
    bool programThroughLink;
    bool runs;
  };
  const Case cases[] = {
      {"the interpreter installed beside", true, false, true},
      {"a link to a program that has one beside", false, true, true},
      {"none beside", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    const std::filesystem::path program = prefix.path() / "bin" / "kavrodos";
    if (c.programThroughLink) {
      std::filesystem::create_symlink(folder.exe(), program);
    } else {
      // A real copy has no path back to the build tree, so only what is put under prefix can be
      // beside it.
      std::filesystem::copy_file(folder.exe(), program);
    }
    if (c.interpreterBeside) {
      std::filesystem::create_directories(prefix.path() / "libexec" / "kavro");
      // From prefix/bin/kavrodos the interpreter is expected at prefix/libexec/kavro/kavrocmd.
      std::filesystem::copy_file(libexecDir() / "kavrocmd",
                                 prefix.path() / "libexec" / "kavro" / "kavrocmd");
    }
    RunOptions options = folder.options();
    // COMSPEC has to be absent, not empty, as an empty value is refused. The lower-case entry
    // names an interpreter that works, so the last row would succeed if that spelling were
    // honoured.
    options.env = {{"COMSPEC", std::nullopt}, {"comspec", (libexecDir() / "kavrocmd").string()}};
    RunResult result = runProgram(program, options);
    if (c.runs) {
      EXPECT_EQ(result.exitStatus, 0) << result.out;
      EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
    } else {
      EXPECT_EQ(result.exitStatus, 255);
      EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Illegal function call")))
          << result.out;
      // The bulletin is written before the first command. The converter never started, so there is
      // no KAVRO.MEC.
      EXPECT_TRUE(folder.dir().exists("KAVRO.ANS"));
      EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
    }
  }
}

struct SpliceCase {
  std::string name;
  std::string converted;              // what the converter writes
  // No value means that the file does not exist; "" means that it exists and is empty. The two
  // differ: even an empty header makes the converted text pass through line by line, which turns
  // "A\r" into "A\r\n".
  std::optional<std::string> header;  // header.mec
  std::optional<std::string> footer;  // footer.mec
  std::string expected;               // KAVRO.MEC afterwards
};

TEST(Splicing, KavroMecByteForByte) {
  // Without a header the converted text stays as it is, apart from a final 0x1A, and the closing
  // line is joined straight on: "A\r\nB" gives "B[yellow enter]". With a header it is read again
  // as lines: a lone \n stays inside its line, \r ends one, the NUL is dropped, and 0x1A ends the
  // text, so ZZ is lost. The s suffix on that literal keeps the bytes after its NUL.
  const std::vector<SpliceCase> cases = {
      {"neither file", "A\r\nB\r\n", std::nullopt, std::nullopt, "A\r\nB\r\n[yellow enter]\r\n"},
      {"header and footer", "A\r\nB\r\n", "[cls]\r\n[lightcyan]\r\n", "[enter]\r\nbye\r\n",
       "[cls]\r\n[lightcyan]\r\nA\r\nB\r\n[yellow enter]\r\n[enter]\r\nbye\r\n"},
      {"header without last line end", "A\r\n", "H1\r\nH2", std::nullopt,
       "H1\r\nH2A\r\n[yellow enter]\r\n"},
      {"converted text without last line end", "A\r\nB", std::nullopt, std::nullopt,
       "A\r\nB[yellow enter]\r\n"},
      {"converted text ending in 0x1A", "A\r\n\x1a", std::nullopt, std::nullopt,
       "A\r\n[yellow enter]\r\n"},
      {"header re-reads the converted lines", "A\nB\r\0C\r\n\x1aZZ"s, "H\r\n", std::nullopt,
       std::string("H\r\nA\nB\r\nC\r\n[yellow enter]\r\n")},
      {"empty header", "A\r", "", std::nullopt, "A\r\n[yellow enter]\r\n"},
      {"empty footer", "A\r\n", std::nullopt, "", "A\r\n[yellow enter]\r\n"},
      {"header ending in 0x1A", "A\r\n", "H\r\n\x1a", std::nullopt, "H\r\nA\r\n[yellow enter]\r\n"},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A converter that writes a fixed KAVRO.MEC, so the splice result is exact.
    FaultFolder folder(kDos);
    folder.installConverter(c.converted);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    if (c.header) folder.dir().write("header.mec", *c.header);
    // The header is written in lower case and the footer in upper case; both spellings must be
    // found.
    if (c.footer) folder.dir().write("FOOTER.MEC", *c.footer);
    RunResult result = folder.run();
    ASSERT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(folder.dir().read("KAVRO.MEC"), c.expected);
    // Both are working files of the splice, and a run that ends well leaves neither behind.
    EXPECT_FALSE(folder.dir().exists("KAVRO.TMP"));
    EXPECT_FALSE(folder.dir().exists("HEADER.TMP"));
    if (c.header) {
      EXPECT_EQ(folder.dir().read("header.mec"), *c.header);
    }
  }
}

struct FailureCase {
  std::string name;
  std::function<void(const RunFolder&)> prepare;
  std::string message;
  std::function<void(const RunFolder&)> check;
};

TEST(Splicing, FailuresLeaveTheFilesAsTheFailingStepLeftThem) {
  const std::vector<FailureCase> cases = {
      {"stale kavro.tmp", [](const RunFolder& f) { f.dir().write("kavro.tmp", "old tmp\r\n"); },
       "File already exists",
       [](const RunFolder& f) {
         // KAVRO.MEC is renamed to KAVRO.TMP before the header is copied. The stale file blocks
         // that rename whatever its case, so the converter's text is still in KAVRO.MEC and no
         // HEADER.TMP has been made.
         EXPECT_EQ(f.dir().read("KAVRO.MEC"), "A\r\n");
         EXPECT_EQ(f.dir().read("kavro.tmp"), "old tmp\r\n");
         EXPECT_FALSE(f.dir().exists("HEADER.TMP"));
       }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(kDos);
    folder.installConverter("A\r\n");
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    folder.dir().write("header.mec", "H\r\n");
    // Runs after the common inputs are in place, so a case can add to them or replace them.
    c.prepare(folder);
    RunResult result = folder.run();
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_TRUE(std::regex_search(result.out, reportAtEnd(c.message))) << result.out;
    EXPECT_FALSE(folder.dir().exists("KAVRO.BBS"));
    c.check(folder);
  }
}

TEST(Splicing, StatementsEchoedInTheirColours) {
  RunFolder folder(kDos);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  folder.dir().write("header.mec", "[cls]\r\n[white]\r\n[enter]\r\n");
  folder.dir().write("footer.mec", "[enter]\r\n");
  // Forty rows leave room below the program's output, so the check of rows 23 to 40 can show that
  // nothing is written there.
  PtySession session(folder.exe(), folder.options(), 40, 80);
  ASSERT_EQ(session.wait(60s), 0) << session.raw();
  SCOPED_TRACE(session.screenText());
  // The closing lines scroll the window twice: its rows 6 to 22 then hold
  // everything from the header's found line on.
  const std::vector<std::pair<std::string, int>> rows = {
      {"HEADER.MEC found.  Appending statements to kavro.mec . . .", 14},
      {"Adding the following statements to the beginning of KAVRO.MEC", 13},
      {"", -1},
      {"     [cls]", 15},
      {"     [white]", 15},
      {"     [enter]", 15},
      {"", -1},
      {"", -1},
      {"FOOTER.MEC found.  Appending statements to kavro.mec . . .", 14},
      {"Adding the following statements to end of KAVRO.MEC", 13},
      {"", -1},
      {"     [enter]", 15},
      {"", -1},
      {"Running MECCA.EXE on KAVRO.MEC . . .", 10},
      {"", -1},
      {"DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.", 7},
      {"", -1},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The 17 entries cover rows 6 to 22; the DONE! line, at index 15, falls on row 21.
    const int row = 6 + static_cast<int>(i);
    EXPECT_EQ(session.rowText(row), rows[i].first) << row;
    // Blank rows carry -1, as they have no text whose colour matters. Column 6 is the first
    // character after the five blanks that indent an echoed statement.
    if (rows[i].second >= 0) {
      EXPECT_EQ(session.cell(row, 6).fg, rows[i].second) << row;
    }
  }
  for (int row = 23; row <= 40; ++row) EXPECT_EQ(session.rowText(row), "") << row;
  EXPECT_EQ(session.rowText(5), "");
  // The cursor rests at the start of the row below DONE!.
  EXPECT_EQ(session.cursor(), std::make_pair(22, 1));
}

}  // namespace
}  // namespace kavro::test
