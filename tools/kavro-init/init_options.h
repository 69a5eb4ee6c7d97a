#pragma once

#include <string>
#include <string_view>

namespace kavro::init {

/// What the command line asks of kavro-init.
struct Options {
  std::string folder;
  bool boardTools = false;
  std::string toolsDir;
  bool update = false;
  bool noWait = false;
};

/// The command line read: options to act on, a request for the usage, or a
/// line kavro-init does not take (then the usage goes to standard error).
struct ParsedOptions {
  enum class Outcome { Run, Help, Wrong };
  Outcome outcome = Outcome::Wrong;
  Options options;
};
ParsedOptions parseOptions(int argc, char** argv);

/// The usage text, as -h prints it.
std::string_view usageText();

}  // namespace kavro::init
