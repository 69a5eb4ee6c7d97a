/*
 * Checks how a command line becomes the verbose flag: commandTail joins the arguments and
 * switchValue judges the result, once as a bare tail and once with the program's name in front.
 * Both forms must agree for each argument list in the table; lines written out by hand then cover
 * where the name ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "driver/run_driver.h"

namespace kavro {
namespace {

struct TailCase {
  std::vector<const char*> args;  // after the program name
  int verbose;
};

// The same withName goes to both calls, since switchValue must skip a first word exactly when
// commandTail has put one there.
int verboseFor(const char* program, const std::vector<const char*>& args, bool withName) {
  std::vector<const char*> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string tail = commandTail(static_cast<int>(argv.size()), argv.data(), withName);
  return switchValue(tail, withName);
}

TEST(SwitchRule, CommandTailsOfBothPrograms) {
  // clang-format off
  const std::vector<TailCase> cases = {
      {{" -v"}, 1},     {{"-V"}, 1},   {{"   -V"}, 1}, {{"-v"}, 1},
      {{"-V "}, 0},     {{"-V", "-V"}, 0}, {{"/V"}, 0}, {{"-VX"}, 0},
      {{}, 0},          {{"\t-V"}, 0}, {{"-"}, 0},   {{"V"}, 0},
      {{"-V\r"}, 1},    {{"-V\rjunk"}, 1}, {{"", "-V"}, 1},
  };
  // clang-format on
  for (const TailCase& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string("[") + a + "]";
    // A blank in the program's path never reaches the switch.
    for (const char* path : {"kavro", "/opt/board tools/kavro", "a b\rc"}) {
      EXPECT_EQ(verboseFor(path, c.args, false), c.verbose) << path << "dos " << shown;
      EXPECT_EQ(verboseFor(path, c.args, true), c.verbose) << path << "os2 " << shown;
    }
  }
}

TEST(SwitchRule, WholeLineSkipsOnlyTheFirstWord) {
  EXPECT_EQ(switchValue("KAVROOS2 -V", true), 1);
  EXPECT_EQ(switchValue("KAVROOS2", true), 0);
  EXPECT_EQ(switchValue("KAVROOS2\r-V", true), 1);
  EXPECT_EQ(switchValue("-V", true), 0);  // the switch itself taken as the name
  using namespace std::string_view_literals;
  // A NUL closes the name, so the blank inside the path does not count as its end and "-V" is
  // still found.
  EXPECT_EQ(switchValue("/opt/board tools/KAVROOS2\0-V"sv, true), 1);
  EXPECT_EQ(switchValue("KAVROOS2 X\0-V"sv, true), 1);  // the NUL ends the first word
}

}  // namespace
}  // namespace kavro
