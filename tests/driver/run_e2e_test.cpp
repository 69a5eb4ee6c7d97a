// Whole runs of both programs: the bytes they print with standard output a
// pipe, the screens they leave in a pseudo-terminal, and the files they write.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "driver/run_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

// The banner's texts are kept bare because they show in two forms: the plain stream sends each as
// a line of its own, the terminal puts a square and a blank before it.
constexpr std::string_view kAuthorLine1 =
    "Written by the KAVRO developers; free software under the MIT licence.";
constexpr std::string_view kAuthorLine2 =
    "Turns NEWS.TXT into a framed, coloured bulletin for your board.";
constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

std::string crlf(std::string_view line) { return std::string(line) + "\r\n"; }

// What the file check prints to a plain stream when nothing is missing: ten lines, with the name
// and its dots on separate lines, while a terminal shows both on one row. The order of the names
// is the order of the search.
std::string expectedCheck(const Program& p) {
  std::string s = crlf("Checking Current directory for necessary files . . .") + "\r\n";
  // The first name is spelled out as a string_view because a braced list of mixed types gives the
  // loop no type to deduce.
  for (std::string_view name : {std::string_view("NEWS.TXT"), p.converterFile, p.compilerFile}) {
    s += crlf("Searching for " + std::string(name)) + crlf(".......... found.");
  }
  return s + "\r\n" + crlf("Looks like all the necessary files exist!");
}

// In a plain stream the four squares come first, each on its own line, and the text follows below;
// on a terminal the same squares stand at the left of rows 1 to 4.
std::string expectedBanner(const Program& p) {
  std::string s;
  // 0xFE is the square of code page 437, which the terminal tests meet as U+25A0. The blank after
  // it also ends the hex escape.
  for (int i = 0; i < 4; ++i) s += crlf("\xFE ");
  return s + crlf("KAVRO v2.01:  News file generator for Maximus/2") + crlf(kAuthorLine1) +
         crlf(kAuthorLine2) + crlf(p.buildLine) + "\r\n";
}

class BothPrograms : public ::testing::TestWithParam<const Program*> {};
// The program's name becomes the test's suffix, so it must stay unique and hold only letters,
// digits and underscores, or GoogleTest refuses it.
INSTANTIATE_TEST_SUITE_P(Run, BothPrograms, ::testing::Values(&kDos, &kOs2),
                         [](const auto& info) { return std::string(info.param->exe); });

TEST_P(BothPrograms, PlainStreamCarriesEveryLineInOrder) {
  const Program& p = *GetParam();
  RunFolder folder(p);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "System upgrade finished", {"Body"}));
  // The tool lines keep their trailing blank here, before the CR LF. The lone CR LF after them is
  // the empty line above the closing message.
  const std::string expected = expectedCheck(p) + expectedBanner(p) + crlf(p.converterLine) +
                               crlf(p.compilerLine) + "\r\n" + crlf(kDone);
  RunResult result = folder.run();
  ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_EQ(result.out, expected);

  // The same bytes with standard output a file.
  TempDir elsewhere;
  // This second run works in the same folder, over the files the first one left, and must still
  // print the same bytes. Its output goes to another directory so that the news folder gains no
  // extra file.
  RunOptions toFile = folder.options();
  toFile.stdoutKind = RunOptions::Output::File;
  toFile.stdoutFile = elsewhere.path() / "out.txt";
  ASSERT_EQ(runProgram(folder.exe(), toFile).exitStatus, 0);
  EXPECT_EQ(elsewhere.read("out.txt"), expected);
  EXPECT_TRUE(folder.dir().exists("KAVRO.ANS"));
  EXPECT_TRUE(folder.dir().exists("KAVRO.MEC"));
  EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
}

TEST_P(BothPrograms, BannerWindowAndEndOfRunOnTheTerminal) {
  const Program& p = *GetParam();
  // The layout hangs from the top of the screen, so the row numbers below hold for both heights;
  // only the empty part under row 9 grows.
  for (int rows : {25, 40}) {
    SCOPED_TRACE(rows);
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "System upgrade finished"));
    PtySession session(folder.exe(), folder.options(), rows, 80);
    ASSERT_EQ(session.wait(60s), 0) << session.raw();

    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(session.cell(row, 1).text, "\u25A0");
      EXPECT_EQ(session.cell(row, 1).fg, 15);
    }
    EXPECT_EQ(session.rowText(1), "\u25A0 KAVRO v2.01:  News file generator for Maximus/2");
    EXPECT_EQ(session.cell(1, 3).fg, 9);
    EXPECT_EQ(session.rowText(2), "\u25A0 " + std::string(kAuthorLine1));
    EXPECT_EQ(session.cell(2, 3).fg, 14);
    EXPECT_EQ(session.rowText(3), "\u25A0 " + std::string(kAuthorLine2));
    EXPECT_EQ(session.cell(3, 3).fg, 14);
    EXPECT_EQ(session.rowText(4), "\u25A0 " + std::string(p.buildLine));
    EXPECT_EQ(session.cell(4, 3).fg, 13);
    EXPECT_EQ(session.rowText(5), "");

    // Trailing blanks are trimmed from the row text.
    std::string converter(p.converterLine), compiler(p.compilerLine);
    EXPECT_EQ(session.rowText(6), converter.substr(0, converter.size() - 1));
    EXPECT_EQ(session.cell(6, 1).fg, 10);
    EXPECT_EQ(session.rowText(7), compiler.substr(0, compiler.size() - 1));
    EXPECT_EQ(session.cell(7, 1).fg, 10);
    EXPECT_EQ(session.rowText(8), "");
    EXPECT_EQ(session.rowText(9), kDone);
    EXPECT_EQ(session.cell(9, 1).fg, 7);
    EXPECT_EQ(session.cell(9, 1).bg, 0);
    // The lines of the file check were on this screen earlier, so empty rows down to the last one
    // also show that they were cleared away.
    for (int row = 10; row <= rows; ++row) EXPECT_EQ(session.rowText(row), "") << row;

    // Row first, then column, both counted from 1: the shell's prompt comes right under the
    // closing message.
    EXPECT_EQ(session.cursor(), std::make_pair(10, 1));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_TRUE(session.scrollRegionIsWholeScreen());
  }
}

// Ends with status 0: a missing file is an answer of the check, not a failure of the run, so there
// is no report and no key prompt.
TEST_P(BothPrograms, MissingFileEndsTheCheckWithAdvice) {
  const Program& p = *GetParam();
  const std::string_view names[] = {"NEWS.TXT", p.converterFile, p.compilerFile};
  for (int k = 1; k <= 3; ++k) {
    const std::string missing(names[k - 1]);
    SCOPED_TRACE(missing);
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    // Every file is put in place first and one taken away, so the search has exactly one reason to
    // stop.
    std::filesystem::remove(folder.path() / missing);
    PtySession session(folder.exe(), folder.options(), 25, 80);
    ASSERT_EQ(session.wait(60s), 0) << session.raw();

    // Row 1 is the heading and row 2 is empty, so the k-th name stands on row 2 + k. With the
    // converter missing, k is 2: row 3 says found, row 4 not found, the advice is on rows 6 and 7,
    // and the cursor ends on row 8.
    const int r = 2 + k;
    EXPECT_EQ(session.rowText(1), "Checking Current directory for necessary files . . .");
    for (int row = 3; row < r; ++row) {
      EXPECT_EQ(session.rowText(row),
                "Searching for " + std::string(names[row - 3]) + " .......... found.");
    }
    EXPECT_EQ(session.rowText(r),
              "Searching for " + missing + " .......... not found!  Program aborting!");
    EXPECT_EQ(session.cell(r, 1).fg, 7);
    EXPECT_EQ(session.rowText(r + 1), "");
    EXPECT_EQ(session.rowText(r + 2),
              "Please make sure that " + missing + " exists in the current directory.");
    EXPECT_EQ(session.cell(r + 2, 1).fg, 12);
    EXPECT_EQ(session.rowText(r + 3),
              "Check the docs if you don't have any idea what this file is for <G>.");
    EXPECT_EQ(session.cell(r + 3, 1).fg, 12);
    EXPECT_EQ(session.rowText(r + 4), "");
    EXPECT_EQ(session.cursor(), std::make_pair(r + 4, 1));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_FALSE(folder.dir().exists("KAVRO.ANS"));
    EXPECT_EQ(session.bellCount(), 1);  // on stdout or on /dev/tty: the same terminal here
  }
}

TEST_P(BothPrograms, MissingFileInPlainStreamShowsDotsOnTheirOwnLine) {
  const Program& p = *GetParam();
  RunFolder folder(p, /*withTools=*/false);
  // An empty NEWS.TXT is enough, since the check asks only whether the file is there and the run
  // ends before reading it.
  folder.dir().write("NEWS.TXT", "");
  RunResult result = folder.run();
  EXPECT_EQ(result.exitStatus, 0);
  // Only the DOS program's bell is part of standard output, between the dots and the verdict; the
  // OS/2 program's output must not contain it.
  const std::string bell = p.exe == "kavrodos" ? "\a" : "";
  const std::string tool(p.converterFile);
  EXPECT_EQ(result.out,
            crlf("Checking Current directory for necessary files . . .") + "\r\n" +
                crlf("Searching for NEWS.TXT") + crlf(".......... found.") +
                crlf("Searching for " + tool) + ".........." + bell +
                crlf(" not found!  Program aborting!") + "\r\n" +
                crlf("Please make sure that " + tool + " exists in the current directory.") +
                crlf("Check the docs if you don't have any idea what this file is "
                     "for <G>."));
  // The search stops at the first missing file, so the compiler is not named above, and the
  // aborted run leaves nothing of its own in the folder.
  EXPECT_EQ(folder.dir().names(), std::vector<std::string>{"NEWS.TXT"});
}

// On a terminal in its usual modes these two keys would raise SIGINT and SIGQUIT and end the run.
// Status 0 shows they did not, and the closing message on its usual row shows they did not upset
// the screen.
TEST_P(BothPrograms, InterruptKeysDoNotStopTheProgramsOwnPhases) {
  const Program& p = *GetParam();
  RunFolder folder(p);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  PtySession session(folder.exe(), folder.options(), 25, 80);
  ASSERT_TRUE(session.waitForText("Searching for NEWS.TXT", 30s)) << session.raw();
  session.sendKeys("\x03\x1c");  // Ctrl-C and Ctrl-\ while the dots come up
  // Waiting for this line places the second pair of keys after the check, not still among the
  // dots.
  ASSERT_TRUE(session.waitForText("Looks like all the necessary files exist!", 30s));
  session.sendKeys("\x03\x1c");  // and during the pause
  EXPECT_EQ(session.wait(60s), 0) << session.screenText();
  EXPECT_EQ(session.rowText(9), kDone);
}

TEST_P(BothPrograms, TerminalTooShortForTheWindowGetsPlainLines) {
  const Program& p = *GetParam();
  RunFolder folder(p);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  PtySession session(folder.exe(), folder.options(), 15, 80);
  ASSERT_EQ(session.wait(60s), 0) << session.raw();
  EXPECT_TRUE(folder.dir().exists("KAVRO.BBS"));
  // The last lines of the run, one after another, with nothing drawn over them.
  EXPECT_EQ(session.rowText(12), std::string(p.compilerLine.substr(0, p.compilerLine.size() - 1)));
  EXPECT_EQ(session.rowText(13), "");
  EXPECT_EQ(session.rowText(14), kDone);
  // No control sequence at all, so not even a colour is sent.
  EXPECT_EQ(session.raw().find("\x1b["), std::string::npos);
}

TEST_P(BothPrograms, FailureWithoutTerminalReportsAndEndsAt255) {
  const Program& p = *GetParam();
  RunFolder folder(p);
  // The first record is whole; the second has a date and a title but no closing mark, so the file
  // ends while its body is being read.
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Whole") + "03-01-96\r\nCut short\r\n");
  RunResult result = folder.run();
  EXPECT_EQ(result.exitStatus, 255);
  // The pattern is tied to the end of the output, so nothing may follow the report.
  EXPECT_TRUE(std::regex_search(result.out, reportAtEnd("Input past end of file", p)))
      << result.out;
  EXPECT_EQ(result.out.find("Hit any key"), std::string::npos);
  // Everything written before the failure is on disk.
  std::string ans = folder.dir().read("KAVRO.ANS");
  EXPECT_NE(ans.find("Whole"), std::string::npos);
  // The failure comes in the news phase, before the converter has had its turn.
  EXPECT_FALSE(folder.dir().exists("KAVRO.MEC"));
}

TEST_P(BothPrograms, FailureOnTerminalWaitsForAKey) {
  const Program& p = *GetParam();
  RunFolder folder(p);
  folder.dir().write("NEWS.TXT", "24-12-95\r\n");
  PtySession session(folder.exe(), folder.options(), 25, 80);
  ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s)) << session.raw();
  EXPECT_TRUE(
      session.waitForText("Input past end of file in module " + std::string(p.moduleName), 1s));
  // Still waiting: no key has come, so the program has not ended and the
  // terminal has not been given back.
  EXPECT_EQ(session.tryWait(1500ms), std::nullopt);
  // This sequence shows the cursor again, and giving the terminal back includes it; finding it
  // before the key would mean the program had let go too early.
  EXPECT_EQ(session.raw().find("\x1b[?25h"), std::string::npos);
  session.sendKeys("x");
  EXPECT_EQ(session.wait(10s), 255);
  EXPECT_TRUE(session.cursorVisible());
  EXPECT_TRUE(session.scrollRegionIsWholeScreen());
}

struct ColourCase {
  std::string name;
  std::string news;
  std::optional<std::string> comspec;  // nullopt: the shipped interpreter
  std::string message;
  int colour;  // the one the run set last
};

// The report sets no colour of its own: its cells, and the terminal's, are
// in the colour the run set last, whatever was sent to the terminal before.
TEST_P(BothPrograms, FailureReportShowsInTheRunsColour) {
  const Program& p = *GetParam();
  const std::vector<ColourCase> cases = {
      // The banner's last text is light magenta; the news phase runs in 7.
      {"news phase", "24-12-95\r\n", std::nullopt, "Input past end of file", 7},
      // The converter's line is light green; the interpreter gives the
      // terminal back in its own colours before the start fails.
      {"interpreter start", newsRecord("24-12-95", "Title"), "/nonexistent/COMMAND.COM",
       "Illegal function call", 10},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder folder(p);
    folder.dir().write("NEWS.TXT", c.news);
    RunOptions options = folder.options();
    // Replaces the whole environment list of the folder's options, which holds nothing but
    // COMSPEC.
    if (c.comspec) options.env = {{"COMSPEC", *c.comspec}};
    PtySession session(folder.exe(), options, 25, 80);
    ASSERT_TRUE(session.waitForText("Hit any key to return to system", 30s))
        << session.screenText();
    EXPECT_EQ(session.typeUntilExit("x", 30s), 255);
    SCOPED_TRACE(session.screenText());
    const std::string report = c.message + " in module " + std::string(p.moduleName);
    // The two cases fail at different points of the screen, so the report is looked for rather
    // than expected on a fixed row. Without a match the loop ends at 26 and the assertion after it
    // stops the test.
    int row = 1;
    while (row <= 25 && !session.rowText(row).starts_with(report)) ++row;
    ASSERT_LE(row, 25);
    EXPECT_EQ(session.rowText(row - 1), "");
    EXPECT_EQ(session.rowText(row + 2), "Hit any key to return to system");
    for (int r : {row, row + 2}) {
      // The size in bytes serves as the number of columns, which is right while the report's
      // characters take one byte each.
      for (int column = 1; column <= static_cast<int>(session.rowText(r).size()); ++column) {
        const CellView cell = session.cell(r, column);
        // An assertion, not an expectation, so that a wrong colour is told once and not for every
        // cell of the row.
        ASSERT_EQ(std::make_pair(cell.fg, cell.bg), std::make_pair(c.colour, 0))
            << "row " << r << ", column " << column;
      }
    }
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.cursor(), std::make_pair(row + 3, 1));
  }
}

}  // namespace
}  // namespace kavro::test
