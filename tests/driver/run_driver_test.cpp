#include "driver/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

namespace kavro {
namespace {

// Whatever escapes the phases ends in a failure the report can show: a run
// failure as raised, anything else at the step the run had reached.
TEST(RunDriverTest, EveryExceptionEndsInAFailureOfTheRun) {
  const Site raisedAt = Site::current();
  const Site step = Site::current();
  struct Case {
    const char* name;
    std::exception_ptr error;
    Failure failure;
    unsigned line;
  };
  const std::vector<Case> cases = {
      {"run failure", std::make_exception_ptr(RunFailure{Failure::FileNotFound, raisedAt}),
       Failure::FileNotFound, raisedAt.line()},
      {"memory", std::make_exception_ptr(std::bad_alloc()), Failure::OutOfMemory, step.line()},
      {"library error",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "current_path", std::make_error_code(std::errc::no_such_file_or_directory))),
       Failure::IllegalFunctionCall, step.line()},
      {"not even an exception class", std::make_exception_ptr(42), Failure::IllegalFunctionCall,
       step.line()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunFailure failure = failureOf(c.error, step);
    EXPECT_EQ(failure.failure, c.failure);
    EXPECT_EQ(failure.site.line(), c.line);
  }
}

}  // namespace
}  // namespace kavro
