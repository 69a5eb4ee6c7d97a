#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace kavro {

/// "SSSS:OOOO": a number for the source file, then the line, in upper-case hex.
std::string failureLocation(const Site& site);

/// A source file a location can name, by its base name, and its number;
/// any other file is FFFF.
struct NumberedSourceFile {
  std::string_view name;
  std::uint16_t number;
};
/// Every numbered source file, in number order (the README lists them).
std::span<const NumberedSourceFile> numberedSourceFiles();

/// Writes the report line, closes every channel, waits for a key where both
/// standard input and output are terminals, gives the terminal back.
/// Returns the exit status of a failed run.
int reportFailure(const RunFailure& failure);

}  // namespace kavro
