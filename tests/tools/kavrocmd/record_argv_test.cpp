// The recording interpreter that the program's end-to-end tests name as COMSPEC.
#include <gtest/gtest.h>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kRecorder = helperProgram("kavro_record_argv");

TEST(RecordArgv, AppendsOneLinePerRunAndRunsNothing) {
  TempDir dir, logDir;
  dir.write("HEADER.MEC", "x");
  const std::pair<std::string, std::optional<std::string>> log{
      "KAVRO_ARGV_LOG", (logDir.path() / "argv.log").string()};
  EXPECT_EQ(runIn(dir, kRecorder, {"/C copy header.mec header.tmp > nul"}, {log}).exitStatus, 0);
  EXPECT_EQ(runIn(dir, kRecorder, {}, {log}).exitStatus, 0);
  EXPECT_EQ(runIn(dir, kRecorder, {""}, {log}).exitStatus, 0);
  EXPECT_EQ(logDir.read("argv.log"), kRecorder + "\x1F/C copy header.mec header.tmp > nul\n" +
                                         kRecorder + "\n" + kRecorder + "\x1F\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"HEADER.MEC"});
}

TEST(RecordArgv, RunsTheLineWhenAsked) {
  TempDir dir, logDir;
  dir.write("HEADER.MEC", "x");
  RunResult run = runIn(
      dir, kRecorder, {"/C", "copy", "header.mec", "header.tmp"},
      {{"KAVRO_ARGV_LOG", (logDir.path() / "argv.log").string()}, {"KAVRO_RECORD_THEN_RUN", "1"}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(dir.read("HEADER.TMP"), "x");
  EXPECT_EQ(logDir.read("argv.log"), kRecorder +
                                         "\x1F/C\x1F"
                                         "copy\x1F"
                                         "header.mec\x1F"
                                         "header.tmp\n");

  run = runIn(dir, kRecorder, {"/C nothing.here"},
              {{"KAVRO_ARGV_LOG", std::nullopt}, {"KAVRO_RECORD_THEN_RUN", "1"}});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "Bad command or file name\n");
}

}  // namespace
}  // namespace kavro::test
