#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::tools {

/// One complaint of the compiler stand-in, by source line (counted from 1).
struct MeccaError {
  int line;
  std::string message;  ///< "unterminated token"
};

struct MeccaCompilation {
  std::string display;  ///< the compiled bytes; meaningful only without errors
  std::vector<MeccaError> errors;
  /// Words that are no statement name, as the board's compiler names them:
  /// in lower case, each once, in the order they first come.
  std::vector<std::string> undefinedSymbols;

  std::size_t errorCount() const { return errors.size() + undefinedSymbols.size(); }
};

/// The compiler stand-in's whole work on the bytes of a MECCA source.
/// A bracket holds one or more words, done in order: colour names set the
/// foreground, "on <colour>" the background (0-7 only), "blink" makes the
/// colour blink; "enter" is CR LF and "cls" 0x0C. Each run of colour words
/// becomes 0x16 0x01 and the attribute byte (foreground + 16 * background;
/// the background stays as it was unless named), then 0x16 0x02 if it blinks.
/// A number is the character of that code (modulo 256). Any other statement
/// name of the board's compiler takes the rest of the bracket as its
/// arguments and writes nothing; any other word is an undefined symbol.
/// "[[" is a literal "["; all other bytes are copied. A token must end on
/// its own line.
MeccaCompilation compileMecca(std::string_view source);

}  // namespace kavro::tools
