// kavro-check --compile: the folder's own compiler tried on header.mec and
// footer.mec away from the folder, its messages mapped to their lines.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kChecker = (binDir() / "kavro-check").string();
const std::string kInterpreter = helperProgram("kavrocmd");
const std::filesystem::path kBoardTools = KAVRO_BOARDTOOLS_BIN;
const std::string kNews = "24-12-26\r\nHoliday hours\r\n/***/\r\n";

// Maps each file name to its contents, so comparing two snapshots shows a file added, removed or
// changed.
std::map<std::string, std::string> snapshot(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.names()) files[name] = dir.read(name);
  return files;
}

/// The tool files as a folder holds them: the stand-in under the tool's
/// name, or the wrappers that kavro-init makes for the board's real tools.
enum class Compiler { StandIn, Board };

// The function returns void because ASSERT_EQ needs that. A failed assertion leaves this function
// but not the test that called it, which goes on with the folder as it is.
void giveTools(const TempDir& dir, Compiler compiler) {
  if (compiler == Compiler::StandIn) {
    std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
    std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
    return;
  }
  RunResult made =
      runIn(dir, (binDir() / "kavro-init").string(),
            {dir.path().string(), "--board-tools", "--tools-dir", kBoardTools.string()});
  ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
}

// The compiler's presence stands for the whole set of tools.
bool boardToolsPresent() { return std::filesystem::exists(kBoardTools / "mecca"); }

// The result of one check, together with the names still in its temporary folder when it ended; an
// empty list means it cleaned up after itself.
struct Checked {
  RunResult check;
  std::vector<std::string> leftInTemp;
};

/// The check with --compile, its temporary folders under a TMPDIR of its own.
Checked compileCheck(const TempDir& dir, std::vector<std::string> args = {"--compile"},
                     std::optional<std::string> comspec = kInterpreter) {
  // The folder lasts only for this call, so its names are read into the result before it goes.
  // Having a TMPDIR of its own keeps other programs' files out of that list.
  TempDir temp;
  Checked checked;
  // std::nullopt for comspec runs the check without the variable, which is not the same as setting
  // it to an empty string.
  checked.check = runIn(dir, kChecker, std::move(args),
                        {{"COMSPEC", comspec}, {"TMPDIR", temp.path().string()}});
  checked.leftInTemp = temp.names();
  return checked;
}

TEST(CompileCheck, MapsTheCompilersErrorsToTheStatementLines) {
  struct Case {
    const char* name;
    Compiler compiler;
    std::string header;
    std::string footer;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases{
      {"the stand-in, a bad header statement",
       Compiler::StandIn,
       "[cls]\r\n[notatoken]Top\r\n",
       "[lightgreen]Bye\r\n",
       {"  header.mec line 2 \"[notatoken]Top\", the compiler fails: "}},
      {"the stand-in, a bad footer statement",
       Compiler::StandIn,
       "[cls]\r\n",
       "[lightgreen]Hello\r\n[notatoken]Bad token here\r\n",
       {"  footer.mec line 2 \"[notatoken]Bad token here\", the compiler fails: "}},
      {"the board's compiler, a bad header statement",
       Compiler::Board,
       "[cls]\r\n[notatoken]Top\r\n",
       "[lightgreen]Bye\r\n",
       {"  header.mec line 2 \"[notatoken]Top\", the compiler fails: Undefined symbol: "
        "`notatoken'",
        "    *** 1 errors in compile ***"}},
      {"the board's compiler, bad footer statements",
       Compiler::Board,
       "[cls]\r\n",
       "[lightgreen]Hello\r\n[notatoken]Bad token here\r\n[notatoken]Again\r\n",
       {"  footer.mec line 2 \"[notatoken]Bad token here\", the compiler fails: Undefined "
        "symbol: `notatoken'",
        "  footer.mec line 3 \"[notatoken]Again\", the compiler fails: Undefined symbol: "
        "`notatoken'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing board compiler skips just this case. GTEST_SKIP would leave the whole test, and
    // with it any case that follows.
    if (c.compiler == Compiler::Board && !boardToolsPresent()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": the board's tools are not in " << kBoardTools
                << "\n";
      continue;
    }
    TempDir dir;
    dir.write("NEWS.TXT", kNews);
    dir.write("header.mec", c.header);
    dir.write("footer.mec", c.footer);
    giveTools(dir, c.compiler);
    // Taken after the tools are in place, so that a change to them would show as well.
    const auto before = snapshot(dir);
    Checked checked = compileCheck(dir);
    EXPECT_EQ(checked.check.exitStatus, 1) << checked.check.out;
    for (const std::string& part : c.says) {
      EXPECT_NE(checked.check.out.find(part), std::string::npos) << part << "\n--- in:\n"
                                                                 << checked.check.out;
    }
    // The leading line end pins the summary to the start of a line.
    EXPECT_NE(checked.check.out.find("\nCompile result: the compiler reports errors, so a run "
                                     "gives no good KAVRO.BBS.\n"),
              std::string::npos)
        << checked.check.out;
    // Nothing written in the news folder, nothing left behind.
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(checked.leftInTemp, std::vector<std::string>{});

    // Mended, the same statements pass.
    dir.write("header.mec", "[cls]\r\n[white]Top\r\n");
    dir.write("footer.mec", "[lightgreen]Hello\r\n");
    checked = compileCheck(dir);
    EXPECT_EQ(checked.check.exitStatus, 0) << checked.check.out;
    EXPECT_NE(checked.check.out.find("\nCompile result: the compiler accepts the statements.\n"),
              std::string::npos)
        << checked.check.out;
  }
}

// A file a statement copies in is the news folder's, as in a run.
TEST(CompileCheck, FindsTheFilesThatStatementsNameInTheNewsFolder) {
  // Both compilers have to find the file, since the check runs them in a folder other than the one
  // that holds it.
  for (Compiler compiler : {Compiler::StandIn, Compiler::Board}) {
    if (compiler == Compiler::Board && !boardToolsPresent()) continue;
    SCOPED_TRACE(compiler == Compiler::Board ? "the board's compiler" : "the stand-in");
    TempDir dir;
    dir.write("NEWS.TXT", kNews);
    dir.write("footer.mec", "[copy motd.txt]Bye\r\n");
    dir.write("motd.txt", "Have a good day\r\n");
    giveTools(dir, compiler);
    Checked checked = compileCheck(dir);
    EXPECT_EQ(checked.check.exitStatus, 0) << checked.check.out;
    EXPECT_NE(checked.check.out.find("\nCompile result: the compiler accepts the statements.\n"),
              std::string::npos)
        << checked.check.out;
    EXPECT_EQ(checked.leftInTemp, std::vector<std::string>{});
    // The check may make the file available to the compiler but must not move it out of the news
    // folder.
    EXPECT_TRUE(dir.exists("motd.txt"));

    // With the file gone the same statement has to fail, which shows that the pass above did
    // depend on it.
    std::filesystem::remove(dir.path() / "motd.txt");
    checked = compileCheck(dir);
    EXPECT_EQ(checked.check.exitStatus, 1) << checked.check.out;
    EXPECT_NE(checked.check.out.find("Error opening `motd.txt'!"), std::string::npos)
        << checked.check.out;
  }
}

// A compiler of this folder that says where it ran and what it was given,
// and writes its file as the board's does, whatever it finds.
void writeRecordingCompiler(const TempDir& dir, std::string_view name, const TempDir& notes) {
  // The notes go to a separate folder, so that recording does not change the news folder. The
  // script copies the joined source out, because the temporary folder is gone by the time the test
  // looks. The backtick is escaped for the shell: inside double quotes a bare one would start a
  // command substitution. The messages are fixed and do not depend on the source.
  writeScript(dir, name,
              "{ pwd; echo \"$0 $*\"; } >> " + (notes.path() / "ran").string() + "\ncp KAVRO.MEC " +
                  (notes.path() / "KAVRO.MEC").string() +
                  "\necho compiled > KAVRO.BBS\necho 'Compiling KAVRO.MEC : '"
                  "\necho \"    Undefined symbol: \\`white'\"\necho '    Out of memory'"
                  "\necho '*** 2 errors in compile ***'");
}

TEST(CompileCheck, StartsTheToolAsTheRunDoesAndOnlyWhenAsked) {
  TempDir notes;
  TempDir dir;
  dir.write("NEWS.TXT", kNews);
  dir.write("Header.Mec", "[cls]\n[white]x");  // LF ends, no end on the last line
  // 0x1A ends the text: the line after it must not reach the compiler.
  dir.write("footer.mec", "[white]a\r\n\x1A[red]not read\r\n");
  writeRecordingCompiler(dir, "MECCA.EXE", notes);
  for (const char* converter : {"ANS2MEC.EXE", "ANS2MECP.EXE"}) {
    std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / converter);
  }
  // The OS/2 compiler notes its start, prints one message that names no symbol, and fails without
  // writing KAVRO.BBS. Its messages and results therefore differ from those of MECCA.EXE.
  writeScript(dir, "MECCAP.EXE",
              "echo os2 >> " + (notes.path() / "ran").string() + "; echo 'Token too long'; exit 1");

  RunResult plain = runIn(dir, kChecker, {}, {{"COMSPEC", kInterpreter}});
  // Both compiler scripts append to "ran" when started, so its absence shows that neither was.
  EXPECT_FALSE(notes.exists("ran")) << "a check without --compile started a program";

  Checked through = compileCheck(dir);
  // The run's KAVRO.MEC: the header's bytes, the bulletin's line appended
  // right after them, the closing statement, the footer's lines up to 0x1A.
  EXPECT_EQ(notes.read("KAVRO.MEC"), "[cls]\n[white]xKAVRO news\r\n[yellow enter]\r\n[white]a\r\n");
  // The script writes two lines for each start: its working folder, then its own name with the
  // arguments.
  std::string ran = notes.read("ran");
  // The working folder recorded must not be the news folder.
  EXPECT_EQ(ran.find(dir.path().string()), std::string::npos) << ran;
  EXPECT_NE(ran.find("\nMECCA.EXE kavro.mec\n"), std::string::npos) << ran;  // as found there
  EXPECT_NE(through.check.out.find("started through the interpreter that COMSPEC names, " +
                                   kInterpreter + ", as \"mecca kavro.mec\""),
            std::string::npos)
      << through.check.out;
  // A word the compiler quotes, found in a statement line; the display file
  // it wrote does not outweigh the errors it reports.
  for (const char* part :
       {"  Header.Mec line 1 \"[cls]\u25D9[white]x\", the compiler fails: Undefined symbol: "
        "`white'\n",
        "  footer.mec line 1 \"[white]a\", the compiler fails: Undefined symbol: `white'\n",
        "\n    Out of memory\n"}) {
    EXPECT_NE(through.check.out.find(part), std::string::npos) << part << through.check.out;
  }
  // Told once, in the compiler's words: the lines it names are listed.
  EXPECT_EQ(through.check.out.find("Not in header.mec or footer.mec"), std::string::npos)
      << through.check.out;
  // The script did write KAVRO.BBS and its own status was 0, so this 1 comes from the errors it
  // printed.
  EXPECT_EQ(through.check.exitStatus, 1);

  // Without COMSPEC, the interpreter installed with the programs, as a run.
  std::filesystem::remove(notes.path() / "ran");
  Checked installed = compileCheck(dir, {"--compile"}, std::nullopt);
  EXPECT_NE(installed.check.out.find("started through the interpreter installed with the "
                                     "programs, " +
                                     kInterpreter + ", as \"mecca kavro.mec\""),
            std::string::npos)
      << installed.check.out;
  EXPECT_EQ(installed.check.out.find("COMSPEC"), std::string::npos) << installed.check.out;
  EXPECT_NE(notes.read("ran").find("\nMECCA.EXE kavro.mec\n"), std::string::npos);

  std::filesystem::remove(notes.path() / "ran");
  Checked os2 = compileCheck(dir, {"--compile", "--os2"});
  // Equality, not a search: a start of MECCA.EXE would have added lines of its own.
  EXPECT_EQ(notes.read("ran"), "os2\n");
  // The message quotes no word to look for in the statement files, so it is listed as belonging to
  // neither.
  EXPECT_NE(os2.check.out.find("\n  Not in header.mec or footer.mec, the compiler fails: Token too "
                               "long\n"),
            std::string::npos)
      << os2.check.out;
  EXPECT_NE(os2.check.out.find("Compile result: the compiler wrote no KAVRO.BBS, so a run ends at "
                               "the compiler with \"File not found\"."),
            std::string::npos)
      << os2.check.out;
  EXPECT_EQ(os2.check.exitStatus, 1);
  EXPECT_EQ(os2.leftInTemp, std::vector<std::string>{});

  // --os2 is refused with status 2 when it comes without --compile.
  EXPECT_EQ(runIn(dir, kChecker, {"--os2"}).exitStatus, 2);
  EXPECT_EQ(plain.exitStatus, 0) << plain.out;
}

// Where a run ends before its compiler, the check says so, as the run shows it.
TEST(CompileCheck, SaysWhereTheRunEndsWhenItEndsBeforeTheCompiler) {
  // Each case is put to the checker and then to the real program. The last two texts fix the stage
  // where the run ends: one that it still prints and one that it no longer reaches.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> comspec;
    std::vector<std::string> notExecutable;
    std::vector<std::string> says;
    std::string runShows;       ///< in the run's output
    std::string runNeverShows;  ///< nor this
  };
  // /bin/true as the interpreter succeeds without starting anything, so the converter writes no
  // file although no error is reported. In the converter case that may not be run, the compile is
  // still tried and can accept the statements, so the summary must add that a run does not get
  // that far.
  const std::vector<Case> cases{
      {"an interpreter that runs nothing",
       {"--compile"},
       "/bin/true",
       {},
       {"\nThe converter's run (\"ans2mec kavro.ans\") wrote no KAVRO.MEC, so a run ends at the "
        "converter with \"File not found\".\n",
        "\nCompile result: the compiler wrote no KAVRO.BBS; but a run ends before it, as said "
        "above.\n"},
       "Running ANS2MEC.EXE",
       "Running MECCA.EXE"},
      {"no compiler of the OS/2 program",
       {"--compile", "--os2"},
       kInterpreter,
       {},
       {"\nThe folder holds no MECCAP.EXE, so a run of kavroos2 stops at its file check (\"Please "
        "make sure that MECCAP.EXE exists in the current directory.\") and writes nothing.\n\n"
        "Compile result: not tried.\n"},
       "Please make sure that MECCAP.EXE exists in the current directory.",
       "Running ANS2MECP.EXE"},
      {"a converter that may not be run",
       {"--compile"},
       kInterpreter,
       {"ANS2MEC.EXE"},
       {"\nThe converter's run (\"ans2mec kavro.ans\") wrote no KAVRO.MEC (ANS2MEC.EXE is there, "
        "but this user may not execute it, so the interpreter passes it by), so a run ends at the "
        "converter with \"File not found\".\nThe converter says:\n    Bad command or file name\n",
        "\nCompile result: the compiler accepts the statements; but a run ends before it, as said "
        "above.\n"},
       "Running ANS2MEC.EXE",
       "Running MECCA.EXE"},
      {"a compiler that may not be run",
       {"--compile"},
       std::nullopt,
       {"MECCA.EXE"},
       {"\nCompile result: the compiler wrote no KAVRO.BBS (MECCA.EXE is there, but this user may "
        "not execute it, so the interpreter passes it by), so a run ends at the compiler with "
        "\"File not found\".\n"},
       "Running MECCA.EXE",
       "DONE!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("NEWS.TXT", kNews);
    dir.write("footer.mec", "[lightgreen]Bye\r\n");
    giveTools(dir, Compiler::StandIn);
    // With the OS/2 converter present, the folder lacks only MECCAP.EXE, so that is the one file
    // the OS/2 case can complain of.
    std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MECP.EXE");
    for (const std::string& name : c.notExecutable) {
      // All three execute bits are removed, for owner, group and others, while the file itself
      // stays. It is therefore found but cannot be started.
      std::filesystem::permissions(dir.path() / name,
                                   std::filesystem::perms::owner_exec |
                                       std::filesystem::perms::group_exec |
                                       std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::remove);
    }
    Checked checked = compileCheck(dir, c.args, c.comspec);
    for (const std::string& part : c.says) {
      EXPECT_NE(checked.check.out.find(part), std::string::npos) << part << "\n--- in:\n"
                                                                 << checked.check.out;
    }
    // The converter is in the folder in each of the cases, even when it may not be executed, so it
    // must not be called missing.
    EXPECT_EQ(checked.check.out.find("holds no ANS2MEC"), std::string::npos);
    EXPECT_EQ(checked.check.exitStatus, 1);
    EXPECT_EQ(checked.leftInTemp, std::vector<std::string>{});

    // Of the argument lists above, only the one with --os2 has more than one entry.
    const bool os2 = c.args.size() > 1;
    // The real run comes after the check, because it works in the news folder itself. It gets the
    // same COMSPEC, so that both take the same way to the tools.
    RunResult run = runIn(dir, (binDir() / (os2 ? "kavroos2" : "kavrodos")).string(), {},
                          {{"COMSPEC", c.comspec}});
    EXPECT_NE(run.out.find(c.runShows), std::string::npos) << run.out;
    // In the case of the blocked converter the run prints "Running ANS2MEC.EXE" and must not go on
    // to "Running MECCA.EXE".
    EXPECT_EQ(run.out.find(c.runNeverShows), std::string::npos) << run.out;
  }
}

// A signal in the middle of the compile: the compiler ended, the temporary
// folder gone, one line said, and the check ends by the same signal.
TEST(CompileCheck, ASignalLeavesNothingBehind) {
  TempDir dir;
  dir.write("NEWS.TXT", kNews);
  dir.write("header.mec", "[cls]\r\n");
  dir.write("footer.mec", "[white]Bye\r\n");
  giveTools(dir, Compiler::StandIn);
  std::filesystem::remove(dir.path() / "MECCA.EXE");
  // Started by the interpreter in its place, so its parent is the checker.
  writeScript(dir, "MECCA.EXE", "echo compiled > KAVRO.BBS\nkill -TERM $PPID\nexec sleep 60");
  // The snapshot includes the replaced compiler and is compared once the check has been stopped.
  const auto before = snapshot(dir);
  const auto started = std::chrono::steady_clock::now();
  Checked checked = compileCheck(dir);
  // Handled while the compiler runs, not once its minute is over.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // SIGTERM is 15, so this is 143.
  EXPECT_EQ(checked.check.exitStatus, 128 + SIGTERM) << checked.check.out;
  EXPECT_EQ(checked.check.err,
            "kavro-check: the compile check was stopped; its temporary folder is removed, and "
            "nothing was written in the news folder.\n");
  EXPECT_EQ(checked.leftInTemp, std::vector<std::string>{});
  EXPECT_EQ(snapshot(dir), before);
  // The anchors match a command line that is exactly "sleep 60", not that of the shell, which
  // merely contains the words. pgrep returns 1 when it finds nothing, which is the wanted result
  // here, hence the "|| true".
  RunResult sleeping = runIn(dir, "/bin/sh", {"-c", "pgrep -f '^sleep 60$' || true"});
  EXPECT_EQ(sleeping.out, "");
}

}  // namespace
}  // namespace kavro::test
