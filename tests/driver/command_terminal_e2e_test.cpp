// Whole runs on a terminal whose tools write to the console: the run goes on
// where a tool's cursor ended, as the terminal itself shows it, without ever
// asking the terminal; no typed key is taken; a process a tool leaves behind
// does not hold the run up; a resize reaches the tool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver/faults_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

// What the program sends when it takes the terminal over: at the start and
// after each command.
constexpr std::string_view kTakeOver = "\x1b[?7l\x1b[?25l";
constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";

// A converter that writes its file and then runs `shell`.
void installConverter(const FaultFolder& folder, std::string_view shell) {
  folder.installScript(kDos.converterFile, ": > KAVRO.MEC\n" + std::string(shell) + "\n");
}

struct Position {
  int row;
  int column;
  bool wrapPending = false;
  bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << p.row << "," << p.column << (p.wrapPending ? " (wrap pending)" : "");
}

// The cursor of a terminal; a pending wrap shows by one more character.
Position cursorOf(VirtualTerminal& terminal) {
  auto [row, column] = terminal.cursor();
  Position position{row, column};
  if (column == terminal.cols()) {
    terminal.feed("X");
    position.wrapPending = terminal.cursor() != std::make_pair(row, column);
  }
  return position;
}

// Where the session stood: once the converter's output was all on the
// terminal (the program takes the terminal back), and where the program's
// next text (the compiler line) began.
struct Resumption {
  Position toolEnd;
  Position goesOn;
};

Resumption resumptionAfterTheConverter(const PtySession& session) {
  const std::string& raw = session.raw();
  std::size_t start = raw.find(kTakeOver);
  std::size_t resumed = start == std::string::npos ? start : raw.find(kTakeOver, start + 1);
  if (resumed == std::string::npos) {
    ADD_FAILURE() << "the terminal was not taken back after the converter";
    return {};
  }
  // The compiler line's first glyph; nothing between holds an R.
  std::size_t next = raw.find('R', resumed);
  Resumption r;
  r.toolEnd = cursorOf(*session.replayUntil(resumed));
  auto atNext = session.replayUntil(next);
  r.goesOn = Position{atNext->cursor().first, atNext->cursor().second};
  auto withGlyph = session.replayUntil(next + 1);
  EXPECT_EQ(withGlyph->cell(r.goesOn.row, r.goesOn.column).text, "R");
  EXPECT_EQ(withGlyph->cell(r.goesOn.row, r.goesOn.column).fg, 10)
      << "the program's colour, not one the tool left set";
  return r;
}

// The converter's line is on row 6, so a tool starts at row 7, column 1;
// the window is rows 6 to 22 of 25.
struct ToolCase {
  const char* name;
  std::string output;  // printf format
  Position toolEnd;    // where the terminal has the cursor after the tool
  Position goesOn;     // where the program's next text starts
};

std::string columns(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

std::string manyLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "tool line " + std::to_string(i) + "\\n";
  return text;
}

const std::vector<ToolCase>& toolCases() {
  static const std::vector<ToolCase> cases = {
      {"nothing", "", {7, 1}, {7, 1}},
      {"two lines", "one\\ntwo\\n", {9, 1}, {9, 1}},
      {"many lines", manyLines(40), {25, 1}, {22, 1}},
      {"79 columns", columns(79) + "\\n", {8, 1}, {8, 1}},
      {"80 columns", columns(80) + "\\n", {8, 1}, {8, 1}},
      {"81 columns", columns(81) + "\\n", {9, 1}, {9, 1}},
      {"79 columns, no line end", columns(79), {7, 80}, {7, 80}},
      {"80 columns, no line end", columns(80), {7, 80, true}, {8, 1}},
      {"81 columns, no line end", columns(81), {8, 2}, {8, 2}},
      {"CR without LF", "progress 10%%\\rprogress 99%%\\r", {7, 1}, {7, 1}},
      {"text without line end", "partial", {7, 8}, {7, 8}},
      {"tab", "a\\tb", {7, 10}, {7, 10}},
      {"colours",
       "\\033[1;31mred \\033[44mon blue\\033[0m\\n\\033[33mleft yellow",
       {8, 12},
       {8, 12}},
      {"up into the banner", "\\033[3;40Hup there", {3, 48}, {3, 48}},
      {"below the window", "\\033[24;5Hlow", {24, 8}, {25, 1}},
      {"last row", "\\033[25;70Hend", {25, 73}, {22, 1}},
      {"back and up", "abc\\ndef\\033[2D\\033[A", {7, 2}, {7, 2}},
      {"last row, full", "\\033[25;1H" + columns(80), {25, 80, true}, {22, 1}},
  };
  return cases;
}

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class ToolOutput : public ::testing::TestWithParam<ToolCase> {};

INSTANTIATE_TEST_SUITE_P(Cursor, ToolOutput, ::testing::ValuesIn(toolCases()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

TEST_P(ToolOutput, TheRunGoesOnWhereTheToolsCursorEnded) {
  const ToolCase& c = GetParam();
  FaultFolder folder(kDos);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  installConverter(folder, "printf '" + c.output + "'");
  PtySession session(folder.exe(), folder.options({"-V"}));
  ASSERT_EQ(session.wait(60s), 0) << session.screenText();
  SCOPED_TRACE(session.screenText());
  const Resumption r = resumptionAfterTheConverter(session);
  EXPECT_EQ(r.toolEnd, c.toolEnd);
  EXPECT_EQ(r.goesOn, c.goesOn);
  EXPECT_EQ(session.raw().find("\x1b[6n"), std::string::npos);
}

// A run with a header and a footer: three commands (converter, copy,
// compiler), each writing to the console under the switch.
void prepareThreeCommands(const FaultFolder& folder) {
  folder.dir().write("NEWS.TXT", manyRecords(2, 2));
  folder.dir().write("header.mec", "[cls]\r\n");
  folder.dir().write("footer.mec", "[enter]\r\n");
  installConverter(folder,
                   "printf '[cls]\\r\\n' > KAVRO.MEC; "
                   "printf 'converted\\n\\033[32mgreen, no line end'");
}

TEST(CommandTerminal, TerminalsThatAnswerLateOrNeverShowTheSameScreenAsAQuickOne) {
  struct Answering {
    const char* name;
    bool answers;
    std::chrono::milliseconds delay;
  };
  std::vector<std::string> screens;
  std::vector<std::vector<CellView>> colours;
  for (Answering a : {Answering{"never", false, 0ms}, Answering{"at once", true, 0ms},
                      Answering{"after 500 ms", true, 500ms}}) {
    SCOPED_TRACE(a.name);
    FaultFolder folder(kDos);
    prepareThreeCommands(folder);
    PtySession session(folder.exe(), folder.options({"-V"}), 25, 80, a.answers);
    session.answerCursorQueries(a.answers, a.delay);
    ASSERT_EQ(session.wait(60s), 0) << session.screenText();
    EXPECT_EQ(session.raw().find("\x1b[6n"), std::string::npos) << "no query is sent";
    screens.push_back(session.screenText());
    colours.emplace_back();
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) colours.back().push_back(session.cell(row, col));
    }
  }
  EXPECT_NE(screens[0].find("converted\ngreen, no line end\nHEADER.MEC found."), std::string::npos)
      << screens[0];
  for (std::size_t i = 1; i < screens.size(); ++i) {
    EXPECT_EQ(screens[i], screens[0]);
    for (std::size_t c = 0; c < colours[0].size(); ++c) {
      EXPECT_EQ(colours[i][c].fg, colours[0][c].fg) << i << " cell " << c;
      EXPECT_EQ(colours[i][c].bg, colours[0][c].bg) << i << " cell " << c;
    }
  }
}

// Run in a shell that, once the program has ended, shows what is left unread
// on the terminal.
RunOptions thenShowUnreadKeys(const FaultFolder& folder) {
  RunOptions options =
      folder.options({"-c",
                      "\"$0\"; stty -echo -icanon min 0 time 5; printf '\\033[25;1HLEFT=[%s]' "
                      "\"$(dd bs=64 count=1 2>/dev/null)\"",
                      folder.exe().string()});
  return options;
}

TEST(CommandTerminal, KeysTypedInThePauseAndDuringACommandStayForTheNextReader) {
  FaultFolder folder(kDos);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  installConverter(folder,
                   ": > RUNNING\n"
                   "while [ ! -e GO ]; do sleep 0.02; done\n"
                   "printf 'converter done\\n'");
  PtySession session("/bin/sh", thenShowUnreadKeys(folder));
  ASSERT_TRUE(session.waitForText("Looks like all the necessary files exist!", 30s))
      << session.screenText();
  std::this_thread::sleep_for(300ms);  // into the pause
  session.sendKeys("p");
  ASSERT_TRUE(folder.dir().appears("RUNNING", 30s)) << session.screenText();
  session.sendKeys("c");
  // Its echo on the terminal, where the tool's cursor is.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       session.cell(7, 1).text != "c" && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  folder.dir().write("GO", "");
  ASSERT_TRUE(session.waitForText("LEFT=[", 30s)) << session.screenText();
  EXPECT_EQ(session.wait(30s), 0);
  EXPECT_EQ(session.rowText(25), "LEFT=[pc]") << session.screenText();
  // The terminal echoed the key the (quiet) tool did not read, past the
  // emulator: the run goes on where the tool left the cursor, over the echo.
  const Resumption r = resumptionAfterTheConverter(session);
  EXPECT_EQ(r.toolEnd, (Position{7, 2}));
  EXPECT_EQ(r.goesOn, (Position{7, 1}));
  EXPECT_EQ(session.rowText(7), "Running MECCA.EXE on KAVRO.MEC . . .");
}

// At the end the shell goes on under everything on the screen: below what
// the tools left under the window, else right where the run's text ended.
TEST(CommandTerminal, TheShellGoesOnBelowTheLowestText) {
  struct Case {
    const char* name;
    std::string converter;  // printf format
    std::string compiler;
    Position end;       // the cursor once the run is over
    int row;            // a row to look at afterwards
    std::string shows;  // what that row shows
  };
  const std::vector<Case> cases = {
      {"quiet tools", "", "", {10, 1}, 9, std::string(kDone)},
      {"chatty tools",
       manyLines(30),
       "compiler line 1\\ncompiler line 2\\ncompiler line 3\\n",
       {25, 1},
       24,
       "compiler line 3"},
      // The program's next line goes one row lower, on the last row.
      {"text below the window", "\\033[24;5Hlow", "", {25, 1}, 23, "    low"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    installConverter(folder, "printf '" + c.converter + "'");
    folder.installScript(kDos.compilerFile, ": > KAVRO.BBS\nprintf '" + c.compiler + "'\n");
    PtySession session(folder.exe(), folder.options({"-V"}));
    ASSERT_EQ(session.wait(60s), 0) << session.screenText();
    SCOPED_TRACE(session.screenText());
    EXPECT_EQ((Position{session.cursor().first, session.cursor().second}), c.end);
    EXPECT_EQ(session.rowText(c.row), c.shows);
    EXPECT_NE(session.screenText().find(kDone), std::string::npos);
  }
}

TEST(CommandTerminal, AProcessLeftHoldingTheToolsTerminalDoesNotHoldUpTheRun) {
  FaultFolder folder(kDos);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  // Its output and errors are the tool's terminal; its input is not ours.
  installConverter(folder, "printf 'leaving a child\\n'; sleep 120 < /dev/null &");
  PtySession session(folder.exe(), folder.options({"-V"}));
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(session.wait(60s), 0) << session.screenText();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_TRUE(session.screenText().find("DONE!") != std::string::npos) << session.screenText();
  EXPECT_EQ(resumptionAfterTheConverter(session).goesOn, (Position{8, 1}));
}

// A resize in the pause is no other display: the screen is drawn again in
// the size that fits, and the next command keeps what is on it.
TEST(CommandTerminal, AResizeOutsideACommandKeepsTheScreen) {
  for (auto [rows, cols] : {std::pair{30, 100}, std::pair{15, 60}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    FaultFolder folder(kDos);
    folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
    PtySession session(folder.exe(), folder.options());
    ASSERT_TRUE(session.waitForText("Looks like all the necessary files exist!", 30s))
        << session.screenText();
    session.resize(rows, cols);
    ASSERT_EQ(session.wait(60s), 0) << session.screenText();
    SCOPED_TRACE(session.screenText());
    EXPECT_EQ(
        session.rowText(1),
        std::string("\u25A0 KAVRO v2.01:  News file generator for Maximus/2").substr(0, cols + 2));
    EXPECT_EQ(session.rowText(6) + " ", kDos.converterLine);
    EXPECT_EQ(session.cell(6, 1).fg, 10);
    EXPECT_EQ(session.rowText(9), kDone.substr(0, cols));
    EXPECT_TRUE(session.scrollRegionIsWholeScreen());
  }
}

TEST(CommandTerminal, AResizeDuringACommandReachesTheToolAndItsTerminal) {
  FaultFolder folder(kDos);
  folder.dir().write("NEWS.TXT", newsRecord("24-12-95", "Title"));
  // The tool notes the signal and the size of its own terminal; it writes
  // at the new size, then once the old one is back.
  installConverter(folder,
                   "trap ': > WINCH' WINCH\n"
                   "printf 'READY\\n'\n"
                   "size() { stty size <&2; }\n"
                   "while [ \"$(size)\" = '25 80' ]; do sleep 0.02; done\n"
                   "size > SIZE\n"
                   "printf '\\033[10;1H%s' '" +
                       columns(92) +
                       "END'\n"
                       "while [ \"$(size)\" != '25 80' ]; do sleep 0.02; done\n"
                       "printf 'back'");
  PtySession session(folder.exe(), folder.options({"-V"}));
  ASSERT_TRUE(session.waitForText("READY", 30s)) << session.screenText();
  session.resize(30, 100);
  ASSERT_TRUE(session.waitForText("END", 30s)) << session.screenText();
  session.resize(25, 80);
  ASSERT_EQ(session.wait(60s), 0) << session.screenText();
  EXPECT_TRUE(folder.dir().exists("WINCH")) << "the tool got SIGWINCH";
  EXPECT_EQ(folder.dir().read("SIZE"), "30 100\n");
  // Back at the start's size, so no other display: the run goes on where
  // the tool's cursor ended, which only a terminal resized with the real one
  // knows (the 95 columns did not wrap; the cursor came back to column 80).
  const Resumption r = resumptionAfterTheConverter(session);
  EXPECT_EQ(r.toolEnd, (Position{11, 4}));
  EXPECT_EQ(r.goesOn, (Position{11, 4}));
}

}  // namespace
}  // namespace kavro::test
