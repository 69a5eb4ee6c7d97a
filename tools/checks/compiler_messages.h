#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/compile_source.h"

// What the compiler and the interpreter said in a compile check, taken to
// the words of its report: the compiler's lines, and each message with the
// statement line it came from.

namespace kavro::check {

/// A message of the compiler, with the statement line it names.
struct CompilerMessage {
  std::string file;       ///< "header.mec" or "footer.mec" as the folder spells it; "" when unknown
  long line = 0;          ///< in that file, as the run counts lines
  std::string statement;  ///< that line's bytes
  std::string text;       ///< the compiler's own words
  bool error = true;      ///< else a warning of the compiler
};

/// The compiler's lines after its banner, that is after the line that says
/// what it compiles; all of them when there is no such line. Each line is
/// trimmed of blanks, and empty ones are left out.
std::vector<std::string> compilerWords(const std::string& output);

/// Whether a line of the compiler's says "errors in compile".
bool reportsErrors(const std::vector<std::string>& said);

/// The compiler's messages with the statement lines they name: a line of
/// KAVRO.MEC in the stand-in's form "KAVRO.MEC(3): ..." by where it came
/// from, else each line of the statement files whose bracket holds the word
/// the message quotes. A message that names none stands alone; each once.
std::vector<CompilerMessage> mapMessages(const std::vector<std::string>& said,
                                         const std::vector<Origin>& origins,
                                         const std::vector<const Statements*>& files);

/// What the report says when the interpreter could not be started (the
/// errno of the start, 0 when it is not known): the run meets that at its
/// first command, the converter's.
std::string startFailureText(std::string_view problem, int startError);

}  // namespace kavro::check
