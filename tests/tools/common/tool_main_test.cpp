/*
 * Checks how guardedMain turns the end of a tool's body into an exit status and a line on standard
 * error. A table pairs each body, which returns or throws, with both results, and one loop runs
 * them in this same process with standard error captured. The bodies ignore their arguments, so a
 * count of 0 and a null argv will do.
 */
#include "common/tool_main.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/failure.h"

namespace kavro::tools {
namespace {

struct Case {
  int (*body)(int, char**);
  int status;
  std::string line;  ///< what standard error gets
};

TEST(ToolMainTest, WhateverTheBodyThrowsEndsInOneLineAndStatusTwo) {
  const Case cases[] = {
      {[](int, char**) { return 3; }, 3, ""},
      {[](int, char**) -> int {
         throw RunFailure{Failure::FileNotFound, Site::current()};
       },
       2, "kavro-x: File not found\n"},
      {[](int, char**) -> int { throw std::bad_alloc(); }, 2, "kavro-x: out of memory\n"},
      {[](int, char**) -> int { throw std::runtime_error("no current folder"); }, 2,
       "kavro-x: no current folder\n"},
      {[](int, char**) -> int { throw 42; }, 2, "kavro-x: an unexpected error\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const int status = guardedMain("kavro-x", c.body, 0, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(status, c.status) << c.line;
  }
}

}  // namespace
}  // namespace kavro::tools
