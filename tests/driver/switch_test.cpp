#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_driver.h"

namespace kavro {
namespace {

struct TailCase {
  std::vector<const char*> args;  // after the program name
  int verbose;
};

int verboseFor(const char* program, const std::vector<const char*>& args, bool withName) {
  std::vector<const char*> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string tail = commandTail(static_cast<int>(argv.size()), argv.data(), withName);
  return switchValue(tail, withName);
}

TEST(SwitchRule, CommandTailsOfBothPrograms) {
  const std::vector<TailCase> cases = {
      {{" -v"}, 1},     {{"-V"}, 1},   {{"   -V"}, 1}, {{"-v"}, 1},
      {{"-V "}, 0},     {{"-V", "-V"}, 0}, {{"/V"}, 0}, {{"-VX"}, 0},
      {{}, 0},          {{"\t-V"}, 0}, {{"-"}, 0},   {{"V"}, 0},
      {{"-V\r"}, 1},    {{"-V\rjunk"}, 1}, {{"", "-V"}, 1},
  };
  for (const TailCase& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string("[") + a + "]";
    EXPECT_EQ(verboseFor("kavrodos", c.args, false), c.verbose) << "kavrodos " << shown;
    EXPECT_EQ(verboseFor("kavroos2", c.args, true), c.verbose) << "kavroos2 " << shown;
  }
}

TEST(SwitchRule, WholeLineSkipsOnlyTheFirstWord) {
  EXPECT_EQ(switchValue("KAVROOS2 -V", true), 1);
  EXPECT_EQ(switchValue("KAVROOS2", true), 0);
  EXPECT_EQ(switchValue("KAVROOS2\r-V", true), 1);
  EXPECT_EQ(switchValue("-V", true), 0);  // the switch itself taken as the name
}

}  // namespace
}  // namespace kavro
