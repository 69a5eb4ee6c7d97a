#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::tools {

/// One complaint of the compiler stand-in, by source line (counted from 1).
struct MeccaError {
  int line;
  std::string message;  ///< "unknown token 'foo'"
};

struct MeccaCompilation {
  std::string display;  ///< the compiled bytes; meaningful only without errors
  std::vector<MeccaError> errors;
};

/// The compiler stand-in's whole work on the bytes of a MECCA source.
/// A bracket holds one or more words, done in order: colour names set the
/// foreground, "on <colour>" the background (0-7 only), "blink" makes the
/// colour blink; "enter" is CR LF and "cls" 0x0C. Each run of colour words
/// becomes 0x16 0x01 and the attribute byte (foreground + 16 * background;
/// the background stays as it was unless named), then 0x16 0x02 if it blinks.
/// "[[" is a literal "["; all other bytes are copied. A token must end on
/// its own line.
MeccaCompilation compileMecca(std::string_view source);

}  // namespace kavro::tools
