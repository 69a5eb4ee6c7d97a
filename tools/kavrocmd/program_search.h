#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::tools {

/// The program a command word names: looked for in the current directory,
/// then in each directory of PATH, as given and then with .COM, .EXE and .BAT
/// appended, without regard to letter case. Only ordinary files the caller
/// may execute count; of several spellings the upper-case one, else the
/// first in byte order. A word holding a slash is looked for in its own
/// directory only. Returns the path to execute.
std::optional<std::string> findProgram(std::string_view word);

}  // namespace kavro::tools
