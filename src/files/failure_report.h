#pragma once

#include <string>

#include "platform/failure.h"

namespace kavro {

/// "SSSS:OOOO": a number for the source file, then the line, in upper-case hex.
std::string failureLocation(const Site& site);

/// Writes the report line, closes every channel, waits for a key where both
/// standard input and output are terminals, gives the terminal back.
/// Returns the exit status of a failed run.
int reportFailure(const RunFailure& failure);

}  // namespace kavro
