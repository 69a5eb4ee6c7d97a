// A tool whose report cannot be written has not done its job: with standard
// output on a full device each ends with status 2 and one line saying so.
#include <gtest/gtest.h>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

TEST(ToolOutput, AReportLostToAFullDeviceEndsWithStatusTwo) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"kavro-check", {}},
      {"kavro-init", {"fresh"}},
      {"kavro-edit", {"--list"}},
      {"kavro-view", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    TempDir dir;
    dir.write("NEWS.TXT", "21-12-26\r\nTitle\r\nBody\r\n/***/\r\n");
    dir.write("KAVRO.ANS", "\x1b[0;1;33mNews\r\n");
    RunOptions options;
    options.args = c.args;
    options.cwd = dir.path();
    options.stdoutKind = RunOptions::Output::File;
    options.stdoutFile = "/dev/full";
    const RunResult result = runProgram(binDir() / c.tool, options);
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(result.err, std::string(c.tool) +
                              ": the report could not be written to standard output: No space "
                              "left on device\n");
  }
}

}  // namespace
}  // namespace kavro::test
