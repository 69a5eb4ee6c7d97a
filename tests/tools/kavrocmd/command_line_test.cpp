#include "kavrocmd/command_line.h"

#include <gtest/gtest.h>

namespace kavro::tools {
namespace {

TEST(CommandLine, TakesSlashCAndTheLineInEitherForm) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool valid;
    std::string_view line;
  } cases[] = {
      {{"/C ans2mec kavro.ans"}, true, "ans2mec kavro.ans"},
      {{"/C", "ans2mec", "kavro.ans"}, true, "ans2mec kavro.ans"},
      {{"/c   copy a b > nul  "}, true, "copy a b > nul"},
      {{"/Cmecca"}, true, "mecca"},
      {{"/C"}, true, ""},
      {{}, true, ""},
      {{""}, true, ""},
      {{"  "}, true, ""},
      {{"/K dir"}, false, ""},
      {{"mecca kavro.mec"}, false, ""},
  };
  for (const Case& c : cases) {
    Invocation invocation = parseInvocation(c.arguments);
    EXPECT_EQ(invocation.valid, c.valid) << c.line;
    EXPECT_EQ(invocation.line, c.line);
  }
}

TEST(CommandLine, TakesOffOnlyATrailingNullRedirection) {
  struct Case {
    std::string_view line;
    std::string_view command;
    bool toNull;
  } cases[] = {
      {"ans2mec kavro.ans > nul", "ans2mec kavro.ans", true},
      {"copy a b >NUL", "copy a b", true},
      {"mecca kavro.mec>Nul  ", "mecca kavro.mec", true},
      {"x >  nul", "x", true},
      {"> nul", "", true},
      {"mecca kavro.mec", "mecca kavro.mec", false},
      {"type nul", "type nul", false},
      {"x > annul", "x > annul", false},
      {"x > nul.txt", "x > nul.txt", false},
      {"x > nul y", "x > nul y", false},
  };
  for (const Case& c : cases) {
    Redirection redirection = takeNullRedirection(c.line);
    EXPECT_EQ(redirection.command, c.command) << c.line;
    EXPECT_EQ(redirection.toNull, c.toNull) << c.line;
  }
}

}  // namespace
}  // namespace kavro::tools
