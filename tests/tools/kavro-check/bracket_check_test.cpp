// The checker reads every bracket of header.mec and footer.mec as the board's
// compiler reads it: what it accepts, the real compiler and the stand-in
// accept, and what it refuses, they fail on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kChecker = (binDir() / "kavro-check").string();
// The folder comes from the build as a macro. The compiler need not be there: the tests that
// compare with it are skipped without it.
const std::filesystem::path kBoardCompiler = std::filesystem::path(KAVRO_BOARDTOOLS_BIN) / "mecca";
const std::string kNews = "24-12-26\r\nHoliday hours\r\n/***/\r\n";

// Binary mode keeps the CR LF ends as they are. A file that cannot be opened reads as an empty
// string.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// KAVRO.MEC as a run makes it of these statement files (the converted
/// bulletin as one line).
std::string runSource(const std::string& header, const std::string& footer) {
  // Nothing is put between the header and the bulletin, so a bracket left open in the header runs
  // on into the bulletin's text. With the header "[cls" the first "]" is the one that closes
  // "[yellow enter".
  return header + "KAVRO news\r\n[yellow enter]\r\n" + footer;
}

/// Whether the board's compiler, in the news folder as in a run, ends with
/// "Done!" and no errors.
bool boardAccepts(const TempDir& dir, const std::string& source, std::string& said) {
  // The source lies in the news folder itself, so that files named by copy and include are found
  // beside it.
  dir.write("board.mec", source);
  RunResult run = runIn(dir, kBoardCompiler.string(), {"board.mec", "board.bbs"});
  said = run.out;
  // The verdict is taken from the printed text, not from the exit status, and needs both signs: no
  // error count and a "Done!". Output that breaks off early has neither and counts as refused.
  return run.out.find("errors in compile") == std::string::npos &&
         run.out.find("Done!") != std::string::npos;
}

bool standInAccepts(const TempDir& dir, const std::string& source) {
  dir.write("STANDIN.MEC", source);
  return runIn(dir, helperProgram("mecca"), {"STANDIN.MEC"}).exitStatus == 0;
}

// One pair of statement files with the expected verdict: an empty `says` means that the pair is
// accepted.
struct Statements {
  std::string header;  ///< "" for none
  std::string footer;
  std::string says;  ///< a part of the checker's words, where it refuses
};

TEST(BracketCheck, AcceptsWhatTheBoardsCompilerAcceptsAndNothingElse) {
  if (!std::filesystem::exists(kBoardCompiler)) {
    GTEST_SKIP() << "the board's compiler is not in " << kBoardCompiler;
  }
  const std::string demo = (sourceDir() / "examples/demo").string();
  // Columns count from 1 at the opening bracket: in "[yellow on]" the bracket is 1, yellow takes 2
  // to 7, and `on' begins at 9. The same "[on foo]" appears twice with different words, because in
  // the header nothing has been written before it, while in the footer the bulletin comes first.
  const std::vector<Statements> cases{
      {fileText(demo + "/header.mec"), fileText(demo + "/footer.mec"), ""},
      {"", "[lightgreen]Hello\r\n", ""},
      {"", "[lightgren]Hello\r\n",
       "footer.mec line 1, the run fails: `lightgren' (column 2) is no statement or colour the "
       "board's compiler knows, nor a label that header.mec or footer.mec defines: the compiler "
       "fails with \"Undefined symbol: `lightgren'\", so a run ends at the compiler with \"File "
       "not found\" and callers keep the earlier bulletin. Did you mean `lightgreen' or "
       "`lightgrey'?\n"},
      {"", "[yellow on blue]Hi\r\n[enter]\r\n[yellow enter]\r\n", ""},
      {"", "[YELLOW ON BLUE]x [yellow,on;blue] [white on lightblue]\r\n", ""},
      {"", "x[yellow\r\non blue]y\r\n", ""},
      {"", "[65 66][ 7 ][cls][blink][bell][cleol]\r\n", ""},
      {"", "[yellow on]\r\n", "`on' (column 9) has no colour after it in its bracket"},
      {"", "[on foo]\r\n", "`foo' (column 5) after `on' is no colour"},
      {"[on blue]x\r\n", "", ""},  // nothing written yet: "on" takes no colour
      {"[on foo]x\r\n", "", "header.mec line 1, the run fails: `foo' (column 5) is no statement"},
      {"", "[fg purple]x[bg white]\r\n", "`purple' (column 5) after `fg' is no colour"},
      {"", "[link]menu [display]file\r\n", ""},
      {"", "[link mymenu]\r\n", "`mymenu' (column 7) is no statement or colour"},
      {"", "[copy empty.mec][include EMPTY.MEC]\r\n", ""},
      {"", "[goto end]x[/end][jump end]\r\n", ""},
      {"", "[end]x[/end]\r\n", ""},               // the compiler only warns
      {"[goto news]\r\n", "[/news]Bye\r\n", ""},  // a label of the other file
      {"", "[label cls]\r\n", "`cls' (column 8) after `label' is a statement name"},
      {"", "[label here][/cls]\r\n", ""},
      {"", "[iftime gt 12:30]x[iftime below 9:00]\r\n", ""},
      {"", "[iftime gt]\r\n", "`iftime' (column 2) needs a test and a time after it"},
      {"", "[iftime xx 12:30]\r\n", "`xx' (column 9) after `iftime' is no test"},
      {"", "[iftime gt noon]\r\n", "`noon' (column 12) after `iftime' is no time"},
      {"", "[comment anything [goes here]\r\n", ""},
      {"", "[copy]\r\n", "`copy' (column 2) names no file"},
      {"", "[copy nothere.txt]\r\n", "`nothere.txt' (column 7) after `copy' is no file"},
      {"", "[afile][1file][above x y][acs ab,cd]\r\n", ""},
      {"", "[above x y z]\r\n", "`z' (column 12) is no statement"},
      {"", "[][[x] plain ] text\r\n", ""},
      {"", "[yellow\r\n", "The bracket that begins here (column 1) has no \"]\" in this file"},
      {"[cls\r\n", "[white]x\r\n", "header.mec line 1, the run fails: The bracket"},
  };
  for (const Statements& c : cases) {
    SCOPED_TRACE(c.header + "|" + c.footer);
    TempDir dir;
    dir.write("NEWS.TXT", kNews);
    // The target of the copy and include cases; one of them names it in capitals.
    dir.write("empty.mec", "");
    // An empty string leaves the file out altogether, so these cases test a missing header or
    // footer, not an empty one.
    if (!c.header.empty()) dir.write("header.mec", c.header);
    if (!c.footer.empty()) dir.write("footer.mec", c.footer);
    // The checker goes first, while the folder holds just the news files; the two compiler runs
    // below add their own sources to it.
    RunResult check = runIn(dir, kChecker, {});
    const bool accepted = check.out.find(", the run fails: ") == std::string::npos;
    std::string said;
    const std::string source = runSource(c.header, c.footer);
    EXPECT_EQ(boardAccepts(dir, source, said), accepted) << check.out << "\n--- the compiler:\n"
                                                         << said;
    EXPECT_EQ(standInAccepts(dir, source), accepted);
    EXPECT_EQ(check.exitStatus, accepted ? 0 : 1) << check.out;
    // Agreement among the programs is not enough: they could all be wrong in the same way, so the
    // verdict must also match the table.
    EXPECT_EQ(accepted, c.says.empty()) << check.out;
    if (!accepted) {
      EXPECT_NE(check.out.find(c.says), std::string::npos) << c.says << "\n--- in:\n" << check.out;
      // Besides the finding itself, the closing summary has to take the same side.
      EXPECT_NE(check.out.find(" The compiler fails on a statement of "), std::string::npos);
    } else {
      EXPECT_NE(check.out.find(" The compiler knows every statement of "), std::string::npos)
          << check.out;
    }
  }
}

// Every statement name alone in a bracket, after some text, as the checker
// and the board's compiler take it.
TEST(BracketCheck, KnowsEveryStatementNameAsTheBoardsCompilerDoes) {
  if (!std::filesystem::exists(kBoardCompiler)) {
    GTEST_SKIP() << "the board's compiler is not in " << kBoardCompiler;
  }
  std::ifstream list(sourceDir() / "tools/common/statement_names.txt");
  std::string footer;
  for (std::string line; std::getline(list, line);) {
    // The name is what stands before the first blank; a line without one is taken whole, since
    // find then gives npos.
    const std::string name = line.substr(0, line.find(' '));
    // Those the compiler breaks off or fails on alone get their words.
    const std::string words = name == "on"       ? " blue"
                              : name == "copy"   ? " empty.txt"
                              : name == "iftime" ? " gt 12:30"
                                                 : "";
    // Each name gets a line of its own, so a complaint about one points to its line. The x gives
    // `on' some text before it, without which it takes no colour.
    footer += "x[" + name + words + "]\r\n";
  }
  TempDir dir;
  dir.write("NEWS.TXT", kNews);
  // The file that the `copy' line names; a copy of a file that is not there is refused.
  dir.write("empty.txt", "");
  dir.write("footer.mec", footer);
  RunResult check = runIn(dir, kChecker, {});
  EXPECT_EQ(check.out.find(", the run fails: "), std::string::npos) << check.out;
  std::string said;
  EXPECT_TRUE(boardAccepts(dir, runSource("", footer), said)) << said;
  EXPECT_TRUE(standInAccepts(dir, runSource("", footer)));
}

}  // namespace
}  // namespace kavro::test
