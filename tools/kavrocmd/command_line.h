#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::tools {

/// What the interpreter was asked to do.
struct Invocation {
  bool valid = true;  ///< false when the arguments were not "/C" and a line
  std::string line;   ///< empty: nothing to do
};

/// The arguments after argv[0], joined by blanks, must read "/C" (any case)
/// and a line; no arguments, or only blanks, is an empty line.
Invocation parseInvocation(const std::vector<std::string_view>& arguments);

/// A command line with its trailing "> nul" (any letter case, blanks around
/// ">" optional) taken off.
struct Redirection {
  std::string command;
  bool toNull = false;
};

Redirection takeNullRedirection(std::string_view line);

}  // namespace kavro::tools
