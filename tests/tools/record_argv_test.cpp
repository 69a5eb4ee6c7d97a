// The recording interpreter that the program's end-to-end tests name as COMSPEC.
#include <gtest/gtest.h>

#include "tools/tool_run.h"

namespace kavro::tooltest {
namespace {

const std::string kRecorder = helper("kavro_record_argv");

TEST(RecordArgv, AppendsOneLinePerRunAndRunsNothing) {
  ScratchDir dir, logDir;
  dir.write("HEADER.MEC", "x");
  const std::string log = "KAVRO_ARGV_LOG=" + logDir.at("argv.log");
  EXPECT_EQ(
      runIn(dir.path(), {"CMD", "/C copy header.mec header.tmp > nul"}, {log}, kRecorder).status,
      0);
  EXPECT_EQ(runIn(dir.path(), {kRecorder}, {log}).status, 0);
  EXPECT_EQ(runIn(dir.path(), {"CMD", ""}, {log}, kRecorder).status, 0);
  EXPECT_EQ(logDir.read("argv.log"), "CMD\x1F/C copy header.mec header.tmp > nul\n" + kRecorder +
                                         "\n"
                                         "CMD\x1F\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"HEADER.MEC"});
}

TEST(RecordArgv, RunsTheLineWhenAsked) {
  ScratchDir dir, logDir;
  dir.write("HEADER.MEC", "x");
  Outcome run = runIn(dir.path(), {kRecorder, "/C", "copy", "header.mec", "header.tmp"},
                      {"KAVRO_ARGV_LOG=" + logDir.at("argv.log"), "KAVRO_RECORD_THEN_RUN=1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("HEADER.TMP"), "x");
  EXPECT_EQ(logDir.read("argv.log"), kRecorder +
                                         "\x1F/C\x1F"
                                         "copy\x1Fheader.mec\x1Fheader.tmp\n");

  run = runIn(dir.path(), {kRecorder, "/C nothing.here"}, {"KAVRO_RECORD_THEN_RUN=1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Bad command or file name\n");
}

}  // namespace
}  // namespace kavro::tooltest
