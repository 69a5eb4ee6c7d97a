#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace kavro {

/// Program-wide state of the run, owned by the driver.
struct RunState {
  int verbose = 0;
  std::string versionText;
  std::string fileName;
  int fileFound = 0;
  int checkRow = 3;
};

RunState& runState();

/// The command tail as the host hands it over: the arguments after argv[0]
/// joined by single blanks; where the build expects the whole command line,
/// the program name first, ended by a NUL byte.
std::string commandTail(int argc, const char* const* argv, bool withProgramName);

/// 1 when the tail, normalised, is exactly "-V"; else 0.
int switchValue(std::string_view tail, bool tailHasProgramName);

/// What ends the run when `error` escapes its phases at `step`: a run
/// failure as raised; memory run out is "Out of memory" and anything else
/// "Illegal function call", both at the step.
RunFailure failureOf(const std::exception_ptr& error, Site step);

/// The whole run; returns the exit status.
int kavroMain(int argc, const char* const* argv);

void showBanner();

}  // namespace kavro
