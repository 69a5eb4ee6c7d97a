// Whole runs in a real terminal: tmux, with an interactive bash in its pane,
// as an operator starts them. After each, tmux's own state says what the run
// left set, and the shell's modes (stty -g) are those it had before.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/faults_fixture.h"
#include "support/tmux_session.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDone = "DONE!  KAVRO.MEC, KAVRO.BBS, & KAVRO.ANS successfully written.";
const std::string kCompilerRow = "Running MECCA.EXE on KAVRO.MEC . . .";
const std::string kConverterRow = "Running ANS2MEC.EXE on KAVRO.ANS . . .";

// A run in a fresh pane, from the shell's prompt back to it.
class TmuxRun {
 public:
  // The shell's modes are read before anything is run, as the measure for end(). The screen is
  // cleared after that, so what shellModes() typed is gone from it before the run starts.
  explicit TmuxRun(const FaultFolder& folder, int rows = 25, int cols = 80)
      : folder_(folder),
        rows_(rows),
        session_(folder.path(), {{"COMSPEC", (libexecDir() / "kavrocmd").string()}}, rows, cols) {
    modesBefore_ = session_.shellModes();
    session_.typeLine("clear");
    session_.waitForPrompt(20s);
  }

  TmuxSession& session() { return session_; }
  // To be called after each resize of the session: end() judges tmux's state against this height,
  // not against the one the pane was opened with.
  void resized(int rows) { rows_ = rows; }

  // Only types the command and returns at once; the caller waits for a text, a file or the prompt.
  void start(const std::string& args = "") {
    session_.typeLine(folder_.exe().string() + (args.empty() ? "" : " " + args));
  }

  // Waits for the prompt after the run, then checks what every case must
  // leave: tmux's modes as a shell has them, the shell's own modes as
  // before. Prints a line of the table tmux's state makes.
  int end(const std::string& name, const std::string& colours = "") {
    // The order matters: state, screen and the shell's line are copied first, because shellModes()
    // types a command into the same pane and would change all three. state() and screen()
    // therefore hold the moment of the prompt, and are of use only after end().
    const int status = session_.waitForPrompt(90s);
    state_ = session_.state();
    screen_ = session_.screenText();
    shellLine_ = session_.rowText(state_.cursorRow);
    const std::string modesAfter = session_.shellModes();
    // EXPECT and not ASSERT: a fatal assertion cannot stand in a function that returns a value,
    // and this way the table line is printed for a mismatch too.
    EXPECT_TRUE(givenBack(state_, rows_)) << describe(state_) << "\n" << screen_;
    EXPECT_EQ(modesAfter, modesBefore_) << "the shell's stty -g";
    EXPECT_EQ(shellLine_, "$") << screen_;
    std::cout << "[tmux] " << name << " | status " << status << " | " << describe(state_) << " | "
              << colours << (colours.empty() ? "" : " | ") << "shell line " << state_.cursorRow
              << ": \"" << shellLine_ << "\" | stty -g "
              << (modesAfter == modesBefore_ ? "equal" : "differs") << std::endl;
    return status;
  }

  const TmuxState& state() const { return state_; }
  const std::string& screen() const { return screen_; }

  // "row N fg F" for the rows named, from the screen as it is now (before
  // end() types the stty line).
  std::string colourOf(int row) {
    // The first column stands for the whole row, so this suits rows written in one colour from the
    // left edge.
    const CellView c = session_.cell(row, 1);
    return "row " + std::to_string(row) + " fg " + std::to_string(c.fg);
  }

 private:
  // Held by reference: the folder must outlive the run, so each test declares it first.
  const FaultFolder& folder_;
  int rows_;
  TmuxSession session_;
  std::string modesBefore_;
  TmuxState state_{};
  std::string screen_;
  std::string shellLine_;
};

// A row of a screenText, trailing blanks trimmed.
std::string screenRow(const std::string& screen, int row) {
  // Rows count from 1. For "ab\ncd\n" and row 2, one pass moves `at` from 0 past the newline at 2
  // to 3, and the text up to the newline at 5 is "cd".
  std::size_t at = 0;
  for (int i = 1; i < row && at != std::string::npos; ++i) {
    at = screen.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  // Fewer rows than asked for gives an empty string, the same as a blank row.
  if (at == std::string::npos) return "";
  // On a last row without a newline, find() gives npos; the huge count that results is cut by
  // substr to the end of the text.
  std::string line = screen.substr(at, screen.find('\n', at) - at);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_WITHOUT_TMUX()                                      \
  if (!TmuxSession::available())                                 \
  GTEST_SKIP() << "tmux is not installed (scripts/install-deps " \
                  "test)"

// An empty `news` means the default record, which lets a table of cases leave the field blank. The
// folder handed in is returned, so the call can stand as TmuxRun's argument without a temporary
// being bound.
FaultFolder& withNews(FaultFolder& folder, std::string_view news = "") {
  folder.dir().write("NEWS.TXT", news.empty() ? newsRecord("24-12-95", "Title") : news);
  return folder;
}

// The converter stand-in, after `shell`.
void converterAfter(const FaultFolder& folder, std::string_view shell) {
  folder.installScript(kDos.converterFile, std::string(shell) + "\nexec '" +
                                               (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
}

// The rows of a whole run's screen, each in its colour.
void expectWholeRunScreen(TmuxSession& s) {
  EXPECT_EQ(s.rowText(1), "\u25A0 KAVRO v2.01:  News file generator for Maximus/2");
  // Column 3 is the first letter of the title; the square and a blank take columns 1 and 2.
  EXPECT_EQ(s.cell(1, 3).fg, 9);
  EXPECT_EQ(s.rowText(6), kConverterRow);
  EXPECT_EQ(s.cell(6, 1).fg, 10);
  EXPECT_EQ(s.rowText(7), kCompilerRow);
  EXPECT_EQ(s.cell(7, 1).fg, 10);
  EXPECT_EQ(s.rowText(9), kDone);
  EXPECT_EQ(s.cell(9, 1).fg, 7);
}

TEST(Tmux, AGoodRunAndAFailedOne) {
  SKIP_WITHOUT_TMUX();
  {
    FaultFolder folder(kDos);
    TmuxRun run(withNews(folder));
    run.start();
    ASSERT_TRUE(run.session().waitForText(std::string(kDone), 60s)) << run.session().screenText();
    std::this_thread::sleep_for(200ms);
    expectWholeRunScreen(run.session());
    const std::string colours = run.colourOf(6) + ", " + run.colourOf(7) + ", " + run.colourOf(9);
    EXPECT_EQ(run.end("a good run", colours), 0);
    // The closing message is on row 9, so the shell's prompt must come directly below it, with no
    // row skipped or overwritten.
    EXPECT_EQ(run.state().cursorRow, 10);
  }
  {
    FaultFolder folder(kDos);
    // A date line with no title after it makes the run fail, which brings up the key prompt.
    TmuxRun run(withNews(folder, "24-12-95\r\n"));
    run.start();
    ASSERT_TRUE(run.session().waitForText("Hit any key to return to system", 60s));
    std::this_thread::sleep_for(700ms);  // the prompt discards keys typed before it waits
    run.session().press("x");
    EXPECT_EQ(run.end("the failure prompt"), 255);
    // The newline followed by "$" shows that the shell's prompt starts on a line of its own, right
    // under the message.
    EXPECT_NE(run.screen().find("Hit any key to return to system\n$"), std::string::npos)
        << run.screen();
  }
}

TEST(Tmux, ASignalAtEachPhaseGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  struct Phase {
    const char* name;
    std::string news;
    std::string shown;  // the signal comes once this shows
    // Keeps the converter asleep for two seconds, so that the signal arrives while the command is
    // still running.
    bool slowConverter = false;
    bool slowNews = false;
  };
  const std::vector<Phase> phases = {
      {"SIGTERM in the dots", "", "Searching for NEWS.TXT"},
      {"SIGTERM in the pause", "", "Looks like all the necessary files exist!"},
      {"SIGTERM in the news phase", "", std::string(kDos.buildLine), false, true},
      {"SIGTERM in a command", "", "Running ANS2MEC.EXE", true},
      {"SIGTERM at the key prompt", "24-12-95\r\n", "Hit any key to return to system"},
  };
  for (const Phase& p : phases) {
    SCOPED_TRACE(p.name);
    FaultFolder folder(kDos);
    withNews(folder, p.news);
    if (p.slowConverter) converterAfter(folder, "sleep 2");
    if (p.slowNews) {
      // A body line that is a hole of 4 GiB: its NUL bytes are dropped, so
      // the news phase reads for a long while.
      folder.dir().write("NEWS.TXT", "24-12-95\r\nTitle\r\nBody");
      // 4096 << 20 is 4,294,967,296 bytes. The shift is done in uintmax_t because a 32-bit int
      // could not hold the result.
      std::filesystem::resize_file(folder.path() / "NEWS.TXT", std::uintmax_t{4096} << 20);
    }
    TmuxRun run(folder);
    run.start();
    ASSERT_TRUE(run.session().waitForText(p.shown, 60s)) << run.session().screenText();
    // The build line alone does not show that the work has begun; the output file's appearance
    // does, so the signal is held back until then.
    if (p.slowNews) {
      ASSERT_TRUE(folder.dir().appears("KAVRO.ANS", 30s));
    }
    ASSERT_TRUE(run.session().signalJob(SIGTERM));
    // bash reports a job ended by a signal as 128 plus its number: 143 for SIGTERM, which is 15.
    EXPECT_EQ(run.end(p.name), 128 + SIGTERM);
  }
}

TEST(Tmux, StoppedAndContinuedTheColoursAreRight) {
  SKIP_WITHOUT_TMUX();
  for (bool inCommand : {false, true}) {
    const std::string name =
        inCommand ? "Ctrl-Z and fg in a command" : "Ctrl-Z and fg in the pause";
    SCOPED_TRACE(name);
    FaultFolder folder(kDos);
    withNews(folder);
    // Without the sleep the converter could be done before Ctrl-Z is pressed.
    if (inCommand) converterAfter(folder, "sleep 1");
    TmuxRun run(folder);
    run.start();
    ASSERT_TRUE(run.session().waitForText(
        inCommand ? "Running ANS2MEC.EXE" : "Looks like all the necessary files exist!", 60s));
    run.session().press("C-z");
    // A stopped job also hands the prompt back, with 128 plus the stop signal as its status. The
    // run is not over, so end() must wait until after `fg`.
    EXPECT_EQ(run.session().waitForPrompt(20s), 128 + SIGTSTP) << run.session().screenText();
    run.session().typeLine("fg");
    ASSERT_TRUE(run.session().waitForText(std::string(kDone), 60s)) << run.session().screenText();
    std::this_thread::sleep_for(200ms);
    // The shell has meanwhile written its own lines into the pane, yet the rows and colours must
    // be those of a run that was never stopped.
    expectWholeRunScreen(run.session());
    const std::string colours = run.colourOf(6) + ", " + run.colourOf(7) + ", " + run.colourOf(9);
    EXPECT_EQ(run.end(name, colours), 0);
  }
}

TEST(Tmux, AKeyTypedAheadDuringACommandReachesTheShell) {
  SKIP_WITHOUT_TMUX();
  FaultFolder folder(kDos);
  withNews(folder);
  // RUNNING tells the test that the converter has started, and GO lets it finish. The keys are
  // thus sure to be typed during the command, however slow the machine.
  converterAfter(folder, ": > RUNNING; while [ ! -e GO ]; do sleep 0.02; done");
  TmuxRun run(folder);
  run.start();
  ASSERT_TRUE(folder.dir().appears("RUNNING", 60s));
  // No Enter is sent: the text has to wait in the terminal's input until the shell reads it as an
  // unfinished line.
  run.session().type("echo typed-ahead");
  std::this_thread::sleep_for(200ms);
  folder.dir().write("GO", "");
  const int status = run.session().waitForPrompt(60s);
  EXPECT_EQ(status, 0);
  // end() cannot be used here: it expects a bare "$", and the command it types would be joined to
  // the waiting text.
  const TmuxState state = run.session().state();
  const std::string line = run.session().rowText(state.cursorRow);
  EXPECT_EQ(line, "$ echo typed-ahead") << run.session().screenText();
  EXPECT_EQ(run.session().rowText(7), kCompilerRow) << "written over the echo";
  std::cout << "[tmux] a key typed ahead during a command | status " << status << " | "
            << describe(state) << " | shell line " << state.cursorRow << ": \"" << line << "\""
            << std::endl;
  // Running the line proves that the shell holds the characters as input and that they are not
  // merely left on the screen.
  run.session().press("Enter");
  EXPECT_EQ(run.session().waitForPrompt(20s), 0);
  EXPECT_EQ(run.session().rowText(state.cursorRow + 1), "typed-ahead");
  EXPECT_TRUE(givenBack(run.session().state(), 25));
}

TEST(Tmux, AChattyToolUnderTheSwitchLeavesTheShellBelowItsText) {
  SKIP_WITHOUT_TMUX();
  FaultFolder folder(kDos);
  withNews(folder);
  // Thirty lines are more than the window's 25 rows, so the converter's output scrolls the screen.
  converterAfter(folder,
                 "i=1; while [ $i -le 30 ]; do echo \"converter line $i\"; i=$((i+1)); done");
  // This script stands in for the compiler altogether: it creates an empty KAVRO.BBS itself and
  // prints three lines.
  folder.installScript(
      kDos.compilerFile,
      ": > KAVRO.BBS\nprintf 'compiler line 1\\ncompiler line 2\\ncompiler line 3\\n'\n");
  TmuxRun run(folder);
  run.start("-V");
  ASSERT_TRUE(run.session().waitForText(std::string(kDone), 60s)) << run.session().screenText();
  EXPECT_EQ(run.end("-V with a tool of 30 lines and one of 3"), 0);
  EXPECT_EQ(run.state().cursorRow, 25);
  // The tools write over each other's rows as on any terminal; the shell's
  // line is the one under the compiler's last.
  EXPECT_TRUE(screenRow(run.screen(), 24).starts_with("compiler line 3")) << run.screen();
}

TEST(Tmux, AResizeInThePauseKeepsTheScreenOneInACommandIsAnotherDisplay) {
  SKIP_WITHOUT_TMUX();
  // The fields go rows first, then columns, the reverse of the "100x30" in the names.
  struct Resize {
    const char* name;
    int rows;
    int cols;
    bool inCommand;
  };
  for (const Resize& r : {Resize{"a resize to 100x30 in the pause", 30, 100, false},
                          Resize{"a resize to 60x15 in the pause", 15, 60, false},
                          Resize{"a resize to 100x30 in a command", 30, 100, true}}) {
    SCOPED_TRACE(r.name);
    FaultFolder folder(kDos);
    withNews(folder);
    if (r.inCommand) converterAfter(folder, ": > RUNNING; while [ ! -e GO ]; do sleep 0.02; done");
    TmuxRun run(folder);
    run.start();
    if (r.inCommand) {
      ASSERT_TRUE(folder.dir().appears("RUNNING", 60s));
    } else {
      ASSERT_TRUE(run.session().waitForText("Looks like all the necessary files exist!", 60s));
    }
    run.session().resize(r.rows, r.cols);
    run.resized(r.rows);
    // Written in each case, though only the waiting converter looks for it.
    folder.dir().write("GO", "");
    // Not the whole of kDone: it has 62 characters and cannot fit on one row of the window that is
    // 60 wide.
    ASSERT_TRUE(run.session().waitForText("DONE!", 60s)) << run.session().screenText();
    std::this_thread::sleep_for(200ms);
    std::string colours;
    if (r.inCommand) {
      // Another display: blanked, the run goes on at the window's top.
      EXPECT_EQ(run.session().rowText(1), "");
      // One row higher than in an undisturbed run, where this line is on row 7; the colours below
      // are likewise taken from rows 6 and 8.
      EXPECT_EQ(run.session().rowText(6), kCompilerRow);
      colours = run.colourOf(6) + ", " + run.colourOf(8);
    } else {
      // substr counts bytes, and the square takes three in UTF-8 but one column, hence the 2 added
      // to the width. The title's 49 columns fit both widths, so nothing is cut off here.
      EXPECT_EQ(run.session().rowText(1),
                std::string("\u25A0 KAVRO v2.01:  News file generator for Maximus/2")
                    .substr(0, r.cols + 2));
      EXPECT_EQ(run.session().rowText(6), kConverterRow);
      EXPECT_EQ(run.session().cell(6, 1).fg, 10);
      EXPECT_EQ(run.session().cell(1, 3).fg, 9);
      colours = run.colourOf(1) + ", " + run.colourOf(6) + ", " + run.colourOf(9);
    }
    EXPECT_EQ(run.end(r.name, colours), 0);
  }
}

TEST(Tmux, ModesAToolLeavesSwitchedAreSetBack) {
  SKIP_WITHOUT_TMUX();
  struct Left {
    const char* name;
    // The backslashes are doubled for C++, so the script receives `\033` as text and its printf
    // makes the escape character. The format is put between single quotes and so must not contain
    // one.
    std::string printf;  // the converter's output, a printf format
  };
  for (const Left& l :
       {Left{"a tool leaving insert mode", "abcdefghij\\r\\033[4h"},
        Left{"a tool leaving the alternate screen", "\\033[?1049h\\033[2J\\033[5;5Hfull screen"},
        Left{"a tool leaving keypad and cursor-key modes", "\\033[?1h\\033="},
        Left{"a tool leaving mouse reporting", "\\033[?1000h\\033[?1006h"}}) {
    SCOPED_TRACE(l.name);
    FaultFolder folder(kDos);
    withNews(folder);
    converterAfter(folder, "printf '" + l.printf + "' >&2");
    TmuxRun run(folder);
    run.start();
    ASSERT_TRUE(run.session().waitForText(std::string(kDone), 60s)) << run.session().screenText();
    std::this_thread::sleep_for(200ms);
    // Written over, on the main screen, as a run without the tool's modes.
    EXPECT_EQ(run.session().rowText(1), "\u25A0 KAVRO v2.01:  News file generator for Maximus/2");
    EXPECT_EQ(run.session().rowText(7), kCompilerRow) << run.session().screenText();
    EXPECT_EQ(run.end(l.name, run.colourOf(7)), 0);
  }
}

}  // namespace
}  // namespace kavro::test
