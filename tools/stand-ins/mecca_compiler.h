#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::tools {

/// One complaint of the compiler stand-in, by source line (counted from 1).
struct MeccaError {
  int line;
  std::string message;  ///< in the board compiler's words: "Invalid colour: `foo'"
};

struct MeccaCompilation {
  std::string display;  ///< the compiled bytes; meaningful only without errors
  std::vector<MeccaError> errors;
  /// Labels referred to and never defined (a misspelt statement is one), as
  /// the board's compiler names them: in lower case, each once, in the order
  /// it first met them.
  std::vector<std::string> undefinedSymbols;
  std::vector<MeccaError> warnings;  ///< what the board's compiler says without failing

  std::size_t errorCount() const { return errors.size() + undefinedSymbols.size(); }
};

/// The compiler stand-in's whole work on the bytes of a MECCA source, its
/// brackets read as the board's compiler reads them (stand-ins/mecca_reader).
/// Colour names set the foreground, "on <colour>" the background (a colour of
/// 8 or more as its darker half, with a warning), "blink" makes the colour
/// blink; "enter" is CR LF and "cls" 0x0C. Each run of colour words in a
/// bracket becomes 0x16 0x01 and the attribute byte (foreground + 16 *
/// background; the background stays as it was unless named), then 0x16 0x02
/// if it blinks. A number is the character of that code (modulo 256). Every
/// other statement, its arguments and labels write nothing. "[[" is a
/// literal "["; all other bytes are copied. A file that "copy" or "include"
/// names (in lower case, as the compiler opens it) must be one that
/// `canOpen` opens; the stand-in copies nothing of it in.
MeccaCompilation compileMecca(
    std::string_view source, const std::function<bool(const std::string&)>& canOpen =
                                 [](const std::string&) { return true; });

}  // namespace kavro::tools
