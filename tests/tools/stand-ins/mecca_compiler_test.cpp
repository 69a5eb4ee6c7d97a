#include "stand-ins/mecca_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/colour_names.h"
#include "support/test_support.h"

namespace kavro::tools {
namespace {

std::string attribute(int value) { return std::string("\x16\x01") + static_cast<char>(value); }

std::string compiled(std::string_view source) {
  MeccaCompilation result = compileMecca(source);
  EXPECT_TRUE(result.errors.empty()) << "first error: " << result.errors.front().message;
  EXPECT_TRUE(result.undefinedSymbols.empty()) << "first: " << result.undefinedSymbols.front();
  return result.display;
}

TEST(MeccaCompiler, KnowsEveryColourByNameInAnyCase) {
  for (int colour = 0; colour < 16; ++colour) {
    std::string name(kColourNames[colour]);
    EXPECT_EQ(compiled("[" + name + "]"), attribute(colour)) << name;
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    EXPECT_EQ(compiled("[" + name + "]"), attribute(colour)) << name;
  }
  EXPECT_EQ(compiled("[gray][GRAY]"), attribute(7) + attribute(7));
  EXPECT_EQ(compiled("[grey][lightgrey][darkgrey]"), attribute(7) + attribute(7) + attribute(8));
}

TEST(MeccaCompiler, KnowsEveryStatementNameOfTheBoardsCompiler) {
  std::ifstream list(test::sourceDir() / "tools/common/statement_names.txt");
  int names = 0;
  for (std::string line; std::getline(list, line); ++names) {
    const std::string name = line.substr(0, line.find(' '));
    // After some text, as in KAVRO.MEC; these three need their words.
    const std::string words = name == "on"       ? " blue"
                              : name == "copy"   ? " file.txt"
                              : name == "iftime" ? " gt 12:30"
                                                 : "";
    MeccaCompilation result = compileMecca("x[" + name + words + "]");
    EXPECT_TRUE(result.errors.empty() && result.undefinedSymbols.empty()) << name;
  }
  EXPECT_EQ(names, 272);
}

struct TokenCase {
  std::string_view source;
  std::string display;
};

class MeccaTokenTable : public testing::TestWithParam<TokenCase> {};

TEST_P(MeccaTokenTable, CompilesToAvatarCodes) {
  EXPECT_EQ(compiled(GetParam().source), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, MeccaTokenTable,
    testing::Values(TokenCase{"[lightblue on black]", attribute(0x09)},
                    TokenCase{"[yellow on blue]", attribute(0x1E)},
                    TokenCase{"[lightcyan on blue]", attribute(0x1B)},
                    TokenCase{"[  white   on\tlightgray ]", attribute(0x7F)},
                    // The background stays until it is named again.
                    TokenCase{"[red on green]x[yellow]", attribute(0x24) + "x" + attribute(0x2E)},
                    TokenCase{"[red on brown blink]", attribute(0x64) + "\x16\x02"},
                    TokenCase{"[blink]", attribute(0x07) + "\x16\x02"},
                    // Words are done in order: the colour comes before the line end.
                    TokenCase{"[yellow enter]", attribute(0x0E) + "\r\n"},
                    TokenCase{"[enter yellow]", std::string("\r\n") + attribute(0x0E)},
                    TokenCase{"[cls]", "\x0C"},
                    // A number is a character code; any other statement writes nothing
                    // here, and only some take the words after them as arguments.
                    TokenCase{"[65][ 7 66 ][300]",
                              "A\x07"
                              "B,"},
                    TokenCase{"[yellow 13 10]", attribute(0x0E) + "\r\n"},
                    TokenCase{"[user]x[moreon][link]anything.bbs y", "xanything.bbs y"},
                    TokenCase{"[comment all of [this]x[goto end]y[/end]", "xy"},
                    // A bracket may go on over a line end; its CR bytes are not read.
                    TokenCase{"[yellow\r\non blue]", attribute(0x1E)},
                    TokenCase{"[Cls lightgreen Enter Enter]",
                              std::string("\x0C") + attribute(0x0A) + "\r\n\r\n"},
                    // Literal brackets and all other bytes go through unchanged.
                    TokenCase{"a [[b] [[[[c", "a [b] [[c"},
                    TokenCase{"news\r\n\x1B[[2J\x01\xFF\r\n", "news\r\n\x1B[2J\x01\xFF\r\n"},
                    TokenCase{"", ""}));

TEST(MeccaCompiler, ReportsEachBadTokenWithItsLineNumber) {
  MeccaCompilation result = compileMecca(
      "[cls]\r\n"
      "fine [yellow]\r\n"
      "[foo] and [white bar] [Foo]\r\n"
      "[on lightblue] [red on] []\r\n"
      "[fg purple][label cls][iftime gt 25h]\r\n"
      "[yellow\r\n"
      "[brightgreen]\r\n");
  // Words that are no statement and no label defined are named once each,
  // in lower case and without a line, as the board's compiler names them;
  // an unclosed bracket takes in the next line.
  EXPECT_EQ(result.undefinedSymbols, (std::vector<std::string>{"foo", "bar", "[brightgreen"}));
  const std::pair<int, std::string_view> errors[] = {
      {4, "`on' without the word it needs"},
      {5, "Invalid colour: `purple'"},
      {5, "Error!  Reserved word used as a token: `cls'!"},
      {5, "Invalid time format: `25h'!"},
  };
  ASSERT_EQ(result.errors.size(), std::size(errors));
  for (std::size_t i = 0; i < result.errors.size(); ++i) {
    EXPECT_EQ(result.errors[i].line, errors[i].first) << i;
    EXPECT_EQ(result.errors[i].message, errors[i].second) << i;
  }
  EXPECT_EQ(result.errorCount(), 7u);
  // What the board's compiler only warns of.
  ASSERT_EQ(result.warnings.size(), 5u);
  EXPECT_EQ(result.warnings[0].message,
            "Warning: Label reference `foo' is not preceded by a `goto'.");
  EXPECT_EQ(result.warnings[3].line, 4);
  EXPECT_EQ(result.warnings[3].message, "Invalid background colour: lightblue");
}

TEST(MeccaCompiler, UnterminatedTokenAtTheEndIsReported) {
  MeccaCompilation result = compileMecca("x\n\n[white on");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].line, 3);
  EXPECT_EQ(result.errors[0].message, "Token too long");
}

}  // namespace
}  // namespace kavro::tools
