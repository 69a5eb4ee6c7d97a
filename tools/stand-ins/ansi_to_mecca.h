#pragma once

#include <string>
#include <string_view>

namespace kavro::tools {

/// The converter stand-in's whole work on the bytes of an ANSI file.
/// Each SGR sequence (ESC [ params m) becomes one colour token naming the
/// attribute in force after it, "[lightblue on black]" with " blink" added
/// while blinking; a literal "[" is doubled so that the compiler tells it
/// from a token; every other byte, other escape sequences included, is copied.
struct MeccaConversion {
  std::string source;
  int colourTokens = 0;
};

MeccaConversion convertAnsiToMecca(std::string_view ansi);

}  // namespace kavro::tools
