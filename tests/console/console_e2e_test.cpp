// The console watched from outside: plain-stream bytes through a pipe, the
// screen through a pseudo-terminal read back with libvterm.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace kavro {
namespace {

using namespace std::chrono_literals;
using test::PtySession;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

// Two builds of the same driver, their paths set by macros at compile time. The OS/2 one runs
// where the bell differs and in one pause test.
const std::filesystem::path kDos = KAVRO_CONSOLE_DRIVER_DOS;
const std::filesystem::path kOs2 = KAVRO_CONSOLE_DRIVER_OS2;

// Each element becomes one driver argument, and the operations run in this order. A --stdout=
// option has to come first, because the driver looks for it only in argv[1]. Relative names such
// as model.txt are found again through the same directory.
RunOptions script(const TempDir& dir, std::vector<std::string> ops) {
  return RunOptions{.args = std::move(ops), .cwd = dir.path(), .env = {}, .stdinData = {}};
}

// Gives -1 when the row holds no ELAPSED line, so that a lower bound on the result fails instead
// of std::stoi throwing.
int elapsedShown(const PtySession& pty, int row) {
  std::string text = pty.rowText(row);
  return text.starts_with("ELAPSED ") ? std::stoi(text.substr(8)) : -1;
}

// ------------------------------------------------------------ plain stream

TEST(PlainStreamTest, WritesTheTextsBytesWithLineEndsAsCrLf) {
  TempDir dir;
  const std::vector<std::string> ops = {"clear",       "colour=14,1",
                                        "locate=1,1",  "text=ab\\x0dc\\x0ad\\x09e\\x07\\x1b[1m",
                                        "line=xy",     "line=",
                                        "window=6,22", "locate=6,1",
                                        "beep",        "text=" + std::string(100, 'w')};
  // The lone CR after "ab" and the lone LF after "c" each come out as CR LF, while tab, BEL and
  // ESC pass unchanged. The second CR LF at the end is the empty line. The clear, colour, locate
  // and window operations add no bytes.
  const std::string text = "ab\r\nc\r\nd\te\x07\x1b[1mxy\r\n\r\n";
  // Longer than the 80 columns of the screen: the plain stream must not break it with a line end.
  const std::string wide(100, 'w');

  RunResult dos = test::runProgram(kDos, script(dir, ops));
  EXPECT_EQ(dos.exitStatus, 0);
  EXPECT_EQ(dos.out, text + "\x07" + wide);

  RunResult os2 = test::runProgram(kOs2, script(dir, ops));
  EXPECT_EQ(os2.exitStatus, 0);
  EXPECT_EQ(os2.out, text + wide);  // its bell is the terminal's, and there is none
}

TEST(PlainStreamTest, RangeErrorsEndTheRunWithTheReport) {
  TempDir dir;
  const std::regex report("\r\n" + test::reportPattern("Illegal function call", "KAVRODOS") +
                          "\r\n");
  // Row 23 is refused only because the window ends at row 22, so that case needs two operations.
  // Row 26 lies below the 25 rows assumed when there is no terminal.
  for (const auto& ops : std::vector<std::vector<std::string>>{
           {"colour=32,0"}, {"window=6,22", "locate=23,1"}, {"window=0,5"}, {"locate=26,1"}}) {
    RunResult result = test::runProgram(kDos, script(dir, ops));
    EXPECT_EQ(result.exitStatus, 255) << ops.back();
    // The match must cover the whole output, so nothing may come before the line end that opens
    // the report.
    EXPECT_TRUE(std::regex_match(result.out, report)) << ops.back() << ": " << result.out;
  }
}

TEST(PlainStreamTest, PausesWithoutATerminalRunTheirLengthAndNeverWaitForAKey) {
  TempDir dir;
  // The first clock resets the count, so the second one measures the pause alone. On a terminal
  // pause=0 waits for a key; here it has to return by itself, or END would never be written.
  RunOptions options = script(dir, {"clock", "pause=1", "clock", "pause=0", "end"});
  options.stdinData = "keys that are not a terminal\n";
  RunResult result = test::runProgram(kDos, options);
  EXPECT_EQ(result.exitStatus, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.out, m, std::regex("ELAPSED \\d+\r\nELAPSED (\\d+)")));
  EXPECT_GE(std::stoi(m[1]), 950);  // 18 ticks: 989 ms
  EXPECT_EQ(result.err, "END\n");
}

TEST(PlainStreamTest, AConsoleThatCannotBeWrittenDoesNotStopTheRun) {
  TempDir dir;
  // With the read end closed each write to the pipe fails. END on standard error shows that the
  // operations after the lost output still ran.
  RunResult closed = test::runProgram(
      kDos, script(dir, {"--stdout=closed-pipe", "line=lost", "beep", "fill=10", "end"}));
  EXPECT_EQ(closed.exitStatus, 0);
  EXPECT_EQ(closed.err, "END\n");

  // Nobody reads: the first write that finds no room for the time limit
  // gives the console up.
  RunResult full = test::runProgram(kDos, script(dir, {"--stdout=full-pipe", "fill=3000", "end"}));
  // 3000 lines of 79 characters plus CR LF make 243,000 bytes, more than the usual 64 KiB of a
  // Linux pipe, so the stream really does fill up.
  EXPECT_EQ(full.exitStatus, 0);
  EXPECT_EQ(full.err, "END\n");
}

// ---------------------------------------------------------------- screen

TEST(ScreenModeTest, ColoursAndCp437Glyphs) {
  TempDir dir;
  PtySession pty(kDos, script(dir, {"clear", "colour=14,1", "text=A\\x01\\x1b\\xfe\\xc9\\x00",
                                    "colour=17,0", "text=B", "colour=8,7", "line=C"}));
  EXPECT_EQ(pty.wait(20s), 0);
  // Character 0 takes a cell and shows as a blank, which is the gap in column 6 before the B.
  EXPECT_EQ(pty.rowText(1), "A☺←■╔ BC");
  for (int col = 1; col <= 6; ++col) {
    EXPECT_EQ(pty.cell(1, col).fg, 14) << col;
    EXPECT_EQ(pty.cell(1, col).bg, 1) << col;
    EXPECT_FALSE(pty.cell(1, col).blink) << col;
  }
  // Foreground 17 is 16 + 1: colour 1 with the blink bit set.
  EXPECT_EQ(pty.cell(1, 7).fg, 1);
  EXPECT_EQ(pty.cell(1, 7).bg, 0);
  EXPECT_TRUE(pty.cell(1, 7).blink);
  EXPECT_EQ(pty.cell(1, 8).fg, 8);
  EXPECT_EQ(pty.cell(1, 8).bg, 7);
  EXPECT_EQ(pty.cell(2, 1).bg, 0) << "cleared in the colour of the time";
  EXPECT_EQ(pty.raw().find("\x1b[?1049"), std::string::npos) << "no alternate screen";
}

TEST(ScreenModeTest, OnlyTheWindowScrolls) {
  TempDir dir;
  std::vector<std::string> ops = {"clear"};
  for (int row = 1; row <= 5; ++row) {
    ops.insert(ops.end(),
               {"locate=" + std::to_string(row) + ",1", "text=top" + std::to_string(row)});
  }
  ops.insert(ops.end(), {"locate=25,1", "text=bottom", "window=6,8", "line=L1", "line=L2",
                         "line=L3", "line=L4", "line=L5"});
  // Setting the window also moves the cursor from row 25 to row 6, where L1 goes. L3 lands on row
  // 8, so its line end scrolls the window, and those of L4 and L5 scroll it again. After three
  // scrolls L4 and L5 are left on rows 6 and 7, with the cursor on the empty row 8.
  PtySession pty(kDos, script(dir, ops));
  EXPECT_EQ(pty.wait(20s), 0);
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(pty.rowText(row), "top" + std::to_string(row));
  EXPECT_EQ(pty.rowText(6), "L4");
  EXPECT_EQ(pty.rowText(7), "L5");
  EXPECT_EQ(pty.rowText(8), "");
  for (int row = 9; row <= 24; ++row) EXPECT_EQ(pty.rowText(row), "") << row;
  EXPECT_EQ(pty.rowText(25), "bottom");
  EXPECT_EQ(pty.cursor(), std::make_pair(8, 1));
}

TEST(ScreenModeTest, HidesTheCursorAndEchoDuringTheRunAndGivesEverythingBack) {
  TempDir dir;
  // pause=0 holds the driver until a key comes, which gives the test time to look at the terminal
  // in use. The rows follow from the window: hello on 6, WAITING on 7, PENDING on 8. finish has to
  // precede modes, which reads the terminal's settings after they were given back.
  PtySession pty(kDos, script(dir, {"clear", "window=6,22", "line=hello", "text=WAITING", "pause=0",
                                    "line=", "pending", "finish", "modes"}));
  ASSERT_TRUE(pty.waitForText("WAITING", 20s)) << pty.screenText();
  EXPECT_FALSE(pty.cursorVisible());
  EXPECT_FALSE(pty.scrollRegionIsWholeScreen());
  EXPECT_EQ(pty.typeUntilExit("k", 20s), 0);
  EXPECT_TRUE(pty.rowText(8).starts_with("PENDING ")) << pty.screenText();
  EXPECT_GE(std::stoi(pty.rowText(8).substr(8)), 1) << "the key stays for the next reader";
  EXPECT_EQ(pty.rowText(9), "MODES echo=1 icanon=1");
  // None of the expected rows contains a k, so one on the screen could only be the echo of the
  // typed key.
  EXPECT_EQ(pty.screenText().find('k'), std::string::npos) << "echoed:\n" << pty.screenText();
  EXPECT_TRUE(pty.cursorVisible());
  EXPECT_TRUE(pty.scrollRegionIsWholeScreen());
  // Needed before the comparison below: a missing sequence gives npos, the largest value, which
  // would pass as greater.
  EXPECT_NE(pty.raw().rfind("\x1b[?7h"), std::string::npos);
  EXPECT_GT(pty.raw().rfind("\x1b[?7h"), pty.raw().rfind("\x1b[?7l")) << "autowrap back on";
}

TEST(ScreenModeTest, AKeyTypedDuringThePauseEndsItAndStaysUnread) {
  // Ctrl-C and Ctrl-\ are keys like any other here.
  for (const char* key : {"q", "\x03", "\x1c"}) {
    // Shown as a number because two of the three keys are control characters.
    SCOPED_TRACE(int(key[0]));
    TempDir dir;
    PtySession pty(kDos, script(dir, {"clear", "text=PAUSING", "pause=60", "line=", "pending"}));
    ASSERT_TRUE(pty.waitForText("PAUSING", 20s));
    std::this_thread::sleep_for(300ms);  // well into the pause
    pty.sendKeys(key);
    // The limit is half the length of the pause, so the driver can end in time only if the key cut
    // the pause short.
    EXPECT_EQ(pty.wait(30s), 0) << "a 60 s pause outlived the key";
    // The pause notices the byte without reading it. For 0x03 and 0x1c the count also shows that
    // the terminal delivered a byte and did not turn it into a signal.
    EXPECT_EQ(pty.rowText(2), "PENDING 1");
  }
}

TEST(ScreenModeTest, AKeyTypedBeforeThePauseDoesNotEndIt) {
  TempDir dir;
  // waitinput returns only once the q has arrived, so the key is certain to be there before the
  // pause begins. The first clock then drops the time spent waiting, and row 2 shows the pause
  // alone.
  PtySession pty(kOs2, script(dir, {"clear", "waitinput", "clock", "pause=2", "clock", "pending"}));
  pty.sendKeys("q");
  EXPECT_EQ(pty.wait(30s), 0);
  EXPECT_GE(elapsedShown(pty, 2), 1900) << pty.screenText();
  EXPECT_EQ(pty.rowText(3), "PENDING 1");
}

TEST(ScreenModeTest, BeepPerBuild) {
  TempDir dir;
  PtySession dosScreen(kDos, script(dir, {"clear", "beep", "text=\\x07"}));
  EXPECT_EQ(dosScreen.wait(20s), 0);
  // One bell comes from the beep operation, the other from the BEL character inside the text.
  EXPECT_EQ(dosScreen.bellCount(), 2);
  EXPECT_EQ(dosScreen.cursor(), std::make_pair(1, 1)) << "the bell does not move the cursor";

  // Standard output to a file, the terminal still there: the DOS build's bell
  // goes into the file, the OS/2 build's to the terminal.
  PtySession dos(kDos, script(dir, {"--stdout=file:dos.out", "beep"}));
  EXPECT_EQ(dos.wait(20s), 0);
  EXPECT_EQ(dir.read("dos.out"), "\x07");
  EXPECT_EQ(dos.bellCount(), 0);

  PtySession os2(kOs2, script(dir, {"--stdout=file:os2.out", "beep"}));
  EXPECT_EQ(os2.wait(20s), 0);
  // The driver creates the file while redirecting, before the console starts, so it exists and is
  // empty even though nothing was written to it.
  EXPECT_EQ(dir.read("os2.out"), "");
  EXPECT_EQ(os2.bellCount(), 1);
}

TEST(ScreenModeTest, ADumbOrMissingTerminalTypeMeansThePlainStream) {
  TempDir dir;
  // The empty optional is the case of no terminal type at all.
  for (std::optional<std::string> term :
       {std::optional<std::string>("dumb"), std::optional<std::string>()}) {
    RunOptions options =
        script(dir, {"clear", "colour=12,0", "line=plain", "locate=5,5", "text=on"});
    options.env = {{"TERM", term}};
    PtySession pty(kDos, options);
    EXPECT_EQ(pty.wait(20s), 0);
    // Clear, colour and locate send nothing, although standard output is a terminal here. The
    // driver ends the line with CR LF, and the terminal's output processing puts another CR before
    // the LF.
    EXPECT_EQ(pty.raw(), "plain\r\r\non");  // the terminal's own CR before LF
  }
}

TEST(ScreenModeTest, ANarrowTerminalShowsTheFirstColumnsWithoutWrapping) {
  TempDir dir;
  const std::string longLine = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The line has 62 characters on 40 columns. The last 22 must be dropped and not spill onto row
  // 2, where the next line belongs.
  PtySession pty(kDos, script(dir, {"clear", "line=" + longLine, "line=next"}), 25, 40);
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_EQ(pty.rowText(1), longLine.substr(0, 40));
  EXPECT_EQ(pty.rowText(2), "next");
}

TEST(ScreenModeTest, TheScreenHasTheTerminalsRows) {
  TempDir dir;
  PtySession tall(kDos, script(dir, {"clear", "locate=30,1", "text=LAST"}), 30, 80);
  EXPECT_EQ(tall.wait(20s), 0);
  EXPECT_EQ(tall.rowText(30), "LAST");

  // The same operations on 25 rows: row 30 does not exist there, so locate fails and LAST is never
  // printed. On a terminal the report waits for a key, which is why one is typed before the exit
  // status can be read.
  PtySession standard(kDos, script(dir, {"clear", "locate=30,1", "text=LAST"}), 25, 80);
  ASSERT_TRUE(standard.waitForText("Hit any key", 20s)) << standard.screenText();
  EXPECT_EQ(standard.typeUntilExit("x", 20s), 255);
  EXPECT_TRUE(standard.screenText().find("Illegal function call in module KAVRODOS") !=
              std::string::npos);
}

// ----------------------------------------------------- outside commands

const std::vector<std::string> kAroundCommand = {"clear", "window=6,22", "line=first",
                                                 "run=printf 'cmd1\\ncmd2\\n'", "line=after"};

TEST(CommandTest, OutputGoesOnWhereTheCommandLeftTheCursor) {
  TempDir dir;
  PtySession pty(kDos, script(dir, kAroundCommand));
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_EQ(pty.rowText(6), "first");
  EXPECT_EQ(pty.rowText(7), "cmd1");
  EXPECT_EQ(pty.rowText(8), "cmd2");
  // The command starts on row 7 and its two line ends leave the cursor on row 9, where the program
  // has to go on.
  EXPECT_EQ(pty.rowText(9), "after");
  // ESC [6n asks a terminal for its cursor position, and the answer would arrive among the typed
  // input.
  EXPECT_EQ(pty.raw().find("\x1b[6n"), std::string::npos) << "the terminal is never asked";
}

TEST(CommandTest, ASilentCommandLeavesTheCursorWhereTheProgramHadIt) {
  TempDir dir;
  // The cursor stands in mid-row when the command runs. As the command prints nothing, no line end
  // may be slipped in before or after it.
  PtySession midRow(
      kDos, script(dir, {"clear", "window=6,22", "line=", "text=part", "run=true", "line=after"}));
  EXPECT_EQ(midRow.wait(20s), 0);
  EXPECT_EQ(midRow.rowText(7), "partafter");

  // A full row: the wrap still pending after the command.
  PtySession fullRow(kDos, script(dir, {"clear", "window=6,22", "text=" + std::string(80, 'w'),
                                        "run=exec >/dev/null", "line=after"}));
  EXPECT_EQ(fullRow.wait(20s), 0);
  // The 80 characters fill row 6 exactly, and the cursor waits at the margin. The next text must
  // start on row 7, neither overwriting the last column nor leaving an empty row.
  EXPECT_EQ(fullRow.rowText(6), std::string(80, 'w'));
  EXPECT_EQ(fullRow.rowText(7), "after");
}

TEST(CommandTest, ErrorsGoWhereTheProgramsOwnGoWhenThatIsNotTheTerminal) {
  TempDir dir;
  RunOptions options = script(dir, {"\"$0\" clear window=6,22 'run=echo out; echo err >&2' "
                                    "line=after 2>errors.txt"});
  // With sh -c the argument after the script becomes $0, here the driver's path. Only the driver's
  // standard error goes to errors.txt; its input and output stay on the terminal. The list is
  // built from the old args[0] before the assignment replaces it.
  options.args = {"-c", options.args[0], kDos.string()};
  PtySession pty("/bin/sh", options);
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_EQ(dir.read("errors.txt"), "err\n");
  EXPECT_EQ(pty.rowText(6), "out");
  EXPECT_EQ(pty.rowText(7), "after");
}

TEST(CommandTest, ACursorLeftBelowTheWindowGetsOneLineEnd) {
  TempDir dir;
  // The command is not held to the window: a to d take rows 7 to 10, and the cursor ends on row
  // 11, below the window's last row 8. A single line end follows, which leaves row 11 empty and
  // puts the next text on row 12.
  PtySession pty(kDos, script(dir, {"clear", "window=6,8", "line=first",
                                    "run=printf 'a\\nb\\nc\\nd\\n'", "line=after"}));
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_EQ(pty.rowText(10), "d");
  EXPECT_EQ(pty.rowText(11), "");
  EXPECT_EQ(pty.rowText(12), "after");
}

// Cell by cell, the model against the terminal: the command scrolled the
// whole screen, wrote in colours and moved its cursor about.
TEST(CommandTest, TheModelHoldsWhatTheCommandWrote) {
  TempDir dir;
  std::string tool;
  // The doubled backslashes leave the escapes for the shell's printf to expand, since the driver
  // passes a run= line on undecoded. Thirty lines are more than the 25 rows hold, so the whole
  // screen scrolls and not just the window.
  for (int i = 1; i <= 30; ++i) tool += "line " + std::to_string(i) + "\\n";
  tool +=
      "\\033[31mred\\033[0m \\033[93;44mbright on blue\\033[0m\\n\\033[5mblink\\033[0m "
      "\\342\\225\\224\\303\\251\\342\\230\\272\\n"  // CP437 glyphs in UTF-8
      "\\033[3;30Hup there\\033[10;70Hwide line that wraps\\033[12;1H\\033[K"
      "\\033[1;31mbold\\033[0m \\033[7mrev\\033[0m \\342\\202\\254 \\033[38;5;196mx\\033[0m";
  PtySession pty(kDos, script(dir, {"clear", "window=6,22", "colour=14,1", "line=banner",
                                    "run=printf '" + tool + "'", "model=model.txt", "line=after"}));
  EXPECT_EQ(pty.wait(20s), 0);
  SCOPED_TRACE(pty.screenText());
  struct ModelCell {
    int ch, attr;
    std::string glyph;
  };
  std::vector<ModelCell> model;
  std::istringstream lines(dir.read("model.txt"));
  for (std::string line; std::getline(lines, line);) {
    // Fixed places in the line: the character in hex at 0, the colour byte in hex at 3, and from 6
    // on the glyph, which may be several bytes of UTF-8.
    model.push_back({std::stoi(line.substr(0, 2), nullptr, 16),
                     std::stoi(line.substr(3, 2), nullptr, 16), line.substr(6)});
  }
  // Has to hold before any cell is looked up, because modelCell does not check its index. Row 12,
  // column 6 is entry 11 * 80 + 5 = 885.
  ASSERT_EQ(model.size(), 25u * 80u);
  auto modelCell = [&](int row, int col) { return model[(row - 1) * 80 + (col - 1)]; };
  // Row 12 from column 13 on: "after", written once the model was dumped.
  const std::set<std::pair<int, int>> special = {{12, 1}, {12, 2}, {12, 3},  {12, 4}, {12, 6},
                                                 {12, 7}, {12, 8}, {12, 10}, {12, 12}};
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // The skipped cells hold bold, reverse, a glyph outside CP437 and a colour outside the
      // sixteen. There the model stores an equivalent that differs from the terminal's own view,
      // and some of them are checked one by one below.
      if (special.count({row, col}) || (row == 12 && col >= 13)) continue;
      auto [ch, attr, glyph] = modelCell(row, col);
      test::CellView shown = pty.cell(row, col);
      EXPECT_EQ(glyph, shown.text) << row << "," << col;
      // The colour byte holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
      // blink in bit 7, so 14 on 1 is 0x1E. A negative colour from the terminal is its default,
      // taken as 7 on 0.
      EXPECT_EQ(attr & 0x0F, shown.fg < 0 ? 7 : shown.fg) << row << "," << col;
      EXPECT_EQ((attr >> 4) & 0x07, shown.bg < 0 ? 0 : shown.bg) << row << "," << col;
      EXPECT_EQ((attr & 0x80) != 0, shown.blink) << row << "," << col;
    }
  }
  EXPECT_EQ(pty.rowText(1), "line 9") << "the banner scrolled away with the rest";
  auto chAndAttr = [&](int row, int col) {
    return std::make_pair(modelCell(row, col).ch, modelCell(row, col).attr);
  };
  // Bold raises red from 4 to 12, hence 0x0C. Reverse turns 7 on 0 into 0 on 7, hence 0x70.
  EXPECT_EQ(chAndAttr(12, 1), std::make_pair(int{'b'}, 0x0C)) << "bold red as light red";
  EXPECT_EQ(chAndAttr(12, 6), std::make_pair(int{'r'}, 0x70)) << "reverse";
  EXPECT_EQ(chAndAttr(12, 10).first, int{'?'}) << "a glyph CP437 has not";
  EXPECT_EQ(chAndAttr(12, 12), std::make_pair(int{'x'}, 0x04)) << "the nearest of sixteen";
}

TEST(CommandTest, TheCommandGetsTheTerminalAsItWasAndAResizeStartsAfresh) {
  TempDir dir;
  // The read keeps the command running until a line is typed, so the terminal can be examined and
  // resized while the command holds it.
  PtySession pty(kDos,
                 script(dir, {"clear", "window=6,22", "line=first", "run=printf 'CMD\\n'; read x",
                              "line=after", "locate=30,1", "text=LAST"}));
  ASSERT_TRUE(pty.waitForText("CMD", 20s)) << pty.screenText();
  EXPECT_TRUE(pty.cursorVisible());
  EXPECT_TRUE(pty.scrollRegionIsWholeScreen());
  // The size changes behind the program's back. Afterwards the new size counts, as locate=30,1
  // succeeds, and neither the earlier text nor the echo of the typed line may remain.
  pty.resize(30, 80);
  pty.sendKeys("typed\n");
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_EQ(pty.rowText(6), "after");
  EXPECT_EQ(pty.rowText(30), "LAST");
  std::string screen = pty.screenText();
  EXPECT_EQ(screen.find("first"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed"), std::string::npos) << screen;
}

TEST(CommandTest, TheFailureReportStartsAtTheCursorAndStaysOnScreen) {
  TempDir dir;
  PtySession pty(kDos,
                 script(dir, {"clear", "window=6,22", "colour=10,0", "line=hello", "colour=99,0"}));
  ASSERT_TRUE(pty.waitForText("Hit any key to return to system", 20s)) << pty.screenText();
  EXPECT_EQ(pty.typeUntilExit("x", 20s), 255);
  // hello is on row 6 and its line end moves to row 7. The report opens with a line end of its
  // own, which brings it to row 8.
  EXPECT_TRUE(pty.rowText(8).starts_with("Illegal function call in module KAVRODOS at address "))
      << pty.screenText();
  // Colour 10 was set before the refused colour=99,0, which must leave it in force.
  EXPECT_EQ(pty.cell(8, 1).fg, 10) << "the report sets no colour of its own";
  EXPECT_EQ(pty.rowText(10), "Hit any key to return to system");
  EXPECT_GE(pty.cursor().first, 10) << "the cursor stays after the report";
  EXPECT_TRUE(pty.cursorVisible());
}

// ------------------------------------------------------------ job control

bool echoes(const termios& modes) { return (modes.c_lflag & ECHO) != 0; }

// A stop in the pause or at the report's key, as Ctrl-Z (SIGTSTP) or as
// SIGSTOP, which the program cannot see coming. Meanwhile the shell clears
// the screen, writes its lines and puts its own modes back; on continue the
// program takes the terminal again and draws its whole screen from the model.
TEST(JobControlTest, ContinuedAfterAStopTheScreenIsDrawnAgain) {
  struct Case {
    std::string name;
    std::vector<std::string> ops;
    std::string shown;  // on the screen while it waits
    int status;
  };
  // Row 99 is out of range, so the second case gets as far as the report and waits at its key
  // prompt.
  const std::vector<Case> cases = {
      {"pause",
       {"clear", "window=6,22", "colour=14,1", "line=YELLOW ON BLUE", "colour=7,0", "text=PAUSING",
        "pause=60", "line=", "line=AFTER"},
       "PAUSING",
       0},
      {"key prompt",
       {"clear", "window=6,22", "colour=14,1", "line=YELLOW ON BLUE", "colour=7,0", "locate=99,1"},
       "Hit any key to return to system",
       255},
  };
  for (const Case& c : cases) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
      SCOPED_TRACE(c.name + ", " + strsignal(stop));
      TempDir dir;
      RunOptions options = script(dir, c.ops);
      options.job = RunOptions::Job::Foreground;
      PtySession pty(kDos, options);
      ASSERT_TRUE(pty.waitForText(c.shown, 20s)) << pty.screenText();
      ::kill(pty.programPid(), stop);
      // The driver must really have stopped before the lines below are written, or its last output
      // could mix with them.
      ASSERT_TRUE(pty.waitUntilStopped(10s));
      // SIGSTOP cannot be caught, so only after SIGTSTP can the terminal be expected to have been
      // given back.
      if (stop == SIGTSTP) {
        EXPECT_TRUE(pty.cursorVisible());
        EXPECT_TRUE(pty.autowrapIsOn());
        EXPECT_TRUE(pty.scrollRegionIsWholeScreen());
        EXPECT_TRUE(echoes(pty.modes()));
      }
      // Clearing the screen matters for the checks after the continue: whatever they find must
      // have been drawn anew.
      pty.writeAsOtherProgram("\x1b[H\x1b[2J\n[1]+  Stopped    console_driver\n$ fg\n");
      // Echo is on again from here, so the program has to set its own modes once more when it
      // continues.
      pty.setModes(pty.modesAtStart());
      // Waits until the cleared screen has been taken in. Otherwise the old YELLOW ON BLUE could
      // still be showing and satisfy the wait after SIGCONT at once.
      ASSERT_TRUE(pty.waitForText("$ fg", 10s));
      ::kill(pty.programPid(), SIGCONT);

      ASSERT_TRUE(pty.waitForText("YELLOW ON BLUE", 10s)) << pty.screenText();
      ASSERT_TRUE(pty.waitForText(c.shown, 10s)) << pty.screenText();
      std::this_thread::sleep_for(200ms);  // the whole screen, not only its first rows
      EXPECT_EQ(pty.screenText().find("Stopped"), std::string::npos) << pty.screenText();
      EXPECT_EQ(pty.rowText(6), "YELLOW ON BLUE");
      EXPECT_EQ(pty.cell(6, 1).fg, 14);
      EXPECT_EQ(pty.cell(6, 1).bg, 1);
      EXPECT_FALSE(pty.cursorVisible());
      EXPECT_FALSE(echoes(pty.modes()));
      // At the key prompt only the report's place is checked, again one row below the cursor's row
      // 7. In the pause autowrap must be off again, as it was before the stop.
      if (c.status == 255) {
        EXPECT_TRUE(pty.rowText(8).starts_with("Illegal function call in module KAVRODOS"))
            << pty.screenText();
        EXPECT_EQ(pty.rowText(10), "Hit any key to return to system");
      } else {
        EXPECT_FALSE(pty.autowrapIsOn());
        EXPECT_EQ(pty.rowText(7), "PAUSING");
      }
      // One key ends either wait: the pause then runs on to a normal exit with 0, the prompt ends
      // with 255.
      EXPECT_EQ(pty.typeUntilExit("x", 20s), c.status);
      EXPECT_TRUE(pty.cursorVisible());
      EXPECT_TRUE(echoes(pty.modes()));
    }
  }
}

}  // namespace
}  // namespace kavro
