/*
 * Exercises the support helpers with /bin/sh as the driven program. The folder test checks bytes,
 * names and removal; the others build a script whose output proves one property, run it through
 * runProgram or PtySession in a TempDir, and compare status, captured bytes or screen cells. Where
 * a script must not run ahead of the test, it blocks in read until sendKeys types a newline.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// With stdinData unset, the script reads /dev/null under runProgram but the terminal under
// PtySession.
RunOptions shell(const TempDir& dir, std::string script) {
  return RunOptions{
      .args = {"-c", std::move(script)}, .cwd = dir.path(), .env = {}, .stdinData = {}};
}

TEST(TempDirTest, KeepsBytesExactlyAndCleansUpReadOnlyTrees) {
  fs::path where;
  {
    TempDir dir;
    where = dir.path();
    // The explicit length keeps all 7 bytes; without it the string would end at the NUL after "a".
    const std::string bytes("a\0b\r\n\x1a\xff", 7);
    dir.write("B.TXT", bytes);
    dir.write("sub/a.txt", "x");
    EXPECT_EQ(dir.read("B.TXT"), bytes);
    EXPECT_TRUE(dir.exists("sub/a.txt"));
    EXPECT_FALSE(dir.exists("nope"));
    // Bytewise order puts "B" (0x42) before "s" (0x73), and sub/a.txt is not listed because
    // names() does not descend.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"B.TXT", "sub"}));
    ::chmod((where / "sub").c_str(), 0500);
    ::chmod(where.c_str(), 0500);
  }
  // The destructor ran at the brace above and had to give write permission back to both 0500
  // folders first.
  EXPECT_FALSE(fs::exists(where));
}

TEST(RunProgramTest, CapturesStreamsStatusInputEnvironmentAndFolder) {
  TempDir dir;
  // ${GONE-unset} expands to "unset" only if GONE is absent, not if it is empty, so "unsetyes"
  // proves a real removal.
  RunOptions options = shell(dir,
                             "printf 'o\\0k'; printf e >&2; read x; printf '%s|%s|' \"$x\" "
                             "\"${GONE-unset}$SET\"; pwd; exit 3");
  options.env = {{"GONE", std::nullopt}, {"SET", "yes"}};
  options.stdinData = "typed\n";
  ::setenv("GONE", "was-set", 1);
  RunResult result = runProgram("/bin/sh", options);
  ::unsetenv("GONE");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.out, std::string("o\0k", 3) + "typed|unsetyes|" + dir.path().string() + "\n");
  EXPECT_EQ(result.err, "e");

  // The shell kills itself, so the status is 128 + 15 = 143 rather than an exit code.
  EXPECT_EQ(runProgram("/bin/sh", shell(dir, "kill -TERM $$")).exitStatus, 128 + 15);
  EXPECT_EQ(runProgram("/bin/sh", shell(dir, "read x || exit 9")).exitStatus, 9);  // /dev/null
}

TEST(PtySessionTest, ShowsColoursCursorAndTheProgramsOwnTerminal) {
  TempDir dir;
  PtySession pty("/bin/sh",
                 shell(dir,
                       "printf '\\033[2J\\033[3;5H\\033[31;44mR\\033[95;40;5mM\\033[0mD"
                       "\\033[?25l'; [ -t 0 ] && [ -t 1 ] && printf \" $TERM\" && "
                       "printf ' %s' \"$(stty size)\""),
                 25, 80);
  EXPECT_EQ(pty.wait(20s), 0);
  // The cursor was sent to column 5, hence four blanks before R.
  EXPECT_EQ(pty.rowText(3), "    RMD xterm-256color 25 80");
  auto red = pty.cell(3, 5), magenta = pty.cell(3, 6), plain = pty.cell(3, 7);
  EXPECT_EQ(red.text, "R");
  EXPECT_EQ(red.fg, 4);  // PC colour numbers: red 4, blue 1
  EXPECT_EQ(red.bg, 1);
  EXPECT_FALSE(red.blink);
  // SGR 95 is bright magenta: 5 plus 8 for brightness gives 13.
  EXPECT_EQ(magenta.fg, 13);
  EXPECT_EQ(magenta.bg, 0);
  EXPECT_TRUE(magenta.blink);
  EXPECT_EQ(plain.fg, -1);
  EXPECT_EQ(plain.bg, -1);
  EXPECT_FALSE(pty.cursorVisible());
  EXPECT_EQ(pty.raw().substr(0, 4), "\x1b[2J");
}

TEST(PtySessionTest, TypedKeysResizeAndStdinFromData) {
  TempDir dir;
  PtySession pty("/bin/sh", shell(dir, "echo ready; read x; stty size; echo \"got $x\""), 25, 80);
  ASSERT_TRUE(pty.waitForText("ready", 20s));
  // The resize must come before the newline, which releases read and lets stty report the size.
  pty.resize(30, 100);
  pty.sendKeys("abc\n");
  EXPECT_EQ(pty.wait(20s), 0);
  EXPECT_TRUE(pty.waitForText("30 100", 1s)) << pty.screenText();
  EXPECT_TRUE(pty.waitForText("got abc", 1s));

  RunOptions fromData = shell(dir, "[ -t 0 ] || read x; echo \"piped $x\"");
  fromData.stdinData = "data\n";
  PtySession piped("/bin/sh", fromData);
  EXPECT_EQ(piped.wait(20s), 0);
  EXPECT_EQ(piped.rowText(1), "piped data");
}

TEST(PtySessionTest, AnswersCursorQueriesOnlyWhenAsked) {
  TempDir dir;
  // Raw mode hands over the reply without a newline. ESC [ 4 ; 7 R is 6 bytes, hence count=6, and
  // od prints ESC as 033. Without --foreground, timeout would move dd to a background group, which
  // may not read the terminal.
  auto askWithin = [](int seconds) {
    return "stty raw -echo; printf '\\033[4;7H\\033[6n'; r=$(timeout --foreground " +
           std::to_string(seconds) +
           " dd bs=1 count=6 2>/dev/null "
           "| od -An -c | tr -d ' \\n'); stty sane; printf '\\033[10;1H<%s>' \"$r\"";
  };
  const std::string ask = askWithin(10);
  PtySession answering("/bin/sh", shell(dir, ask), 25, 80, true);
  EXPECT_EQ(answering.wait(20s), 0);
  EXPECT_EQ(answering.rowText(10), "<033[4;7R>");

  PtySession silent("/bin/sh", shell(dir, askWithin(1)));
  EXPECT_EQ(silent.wait(20s), 0);
  EXPECT_EQ(silent.rowText(10), "<>");

  // The script waits in read, so answering is switched on before the query is sent.
  PtySession later("/bin/sh", shell(dir, "read go; " + ask));
  later.answerCursorQueries(true);
  later.sendKeys("\n");
  EXPECT_EQ(later.wait(20s), 0);
  EXPECT_EQ(later.rowText(10), "<033[4;7R>");

  // A slow link: nothing within 0.3 s, the answer after 1.5 s.
  PtySession late("/bin/sh", shell(dir,
                                   "read go; stty raw -echo; printf '\\033[4;7H\\033[6n'; "
                                   "a=$(timeout --foreground 0.3 dd bs=1 count=6 2>/dev/null); "
                                   "b=$(timeout --foreground 10 dd bs=1 count=6 2>/dev/null "
                                   "| od -An -c | tr -d ' \\n'); stty sane; "
                                   "printf '\\033[10;1H<%s|%s>' \"$a\" \"$b\""));
  late.answerCursorQueries(true, 1500ms);
  late.sendKeys("\n");
  EXPECT_EQ(late.wait(20s), 0);
  // The first read gives up after 0.3 s with nothing; the second is still waiting when the delayed
  // reply arrives.
  EXPECT_EQ(late.rowText(10), "<|033[4;7R>");
}

TEST(PtySessionTest, ProbesTheScrollRegion) {
  TempDir dir;
  // The final read keeps the program alive with its region of rows 6 to 22 still set during the
  // probe.
  PtySession narrowed("/bin/sh", shell(dir, "printf '\\033[6;22r\\033[3;1Hup'; read x"));
  ASSERT_TRUE(narrowed.waitForText("up", 20s));
  EXPECT_FALSE(narrowed.scrollRegionIsWholeScreen());
  EXPECT_EQ(narrowed.rowText(3), "up");  // the probe left the screen alone
  narrowed.sendKeys("\n");
  narrowed.wait(20s);

  PtySession whole("/bin/sh", shell(dir, "printf '\\033[6;22r\\033[r'"));
  whole.wait(20s);
  EXPECT_TRUE(whole.scrollRegionIsWholeScreen());
}

}  // namespace
}  // namespace kavro::test
