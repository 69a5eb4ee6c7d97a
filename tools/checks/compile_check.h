#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/compiler_messages.h"
#include "platform/build_variant.h"

namespace kavro::check {

/// What the folder's own compiler made of header.mec and footer.mec.
struct CompileCheck {
  std::string tool;       ///< the tool file, as the run names it (MECCA.EXE)
  std::string startedBy;  ///< how it was started, for the report
  /// Where a run ends before its compiler (its file check, the converter),
  /// with the converter's words when it is the converter.
  std::optional<std::string> earlierEnd;
  std::vector<std::string> converterSaid;
  /// Why the interpreter passed the compiler's tool file by, if it did.
  std::string passedBy;
  std::vector<std::string> said;  ///< the compiler's lines after its banner
  std::vector<CompilerMessage> messages;
  long headerLines = -1;  ///< -1: no header.mec
  long footerLines = -1;
  bool wroteDisplayFile = false;
  bool reportedErrors = false;
  /// Why the compiler could not be tried at all.
  std::optional<std::string> problem;

  bool failed() const { return problem || earlierEnd || reportedErrors || !wroteDisplayFile; }
};

/// Makes KAVRO.MEC as a run makes it (header.mec's bytes, one bulletin line,
/// the closing statement, footer.mec's lines) in a private temporary folder,
/// starts the folder's compiler on it as the run starts it (through the
/// run's interpreter, after the converter, which must write its file for a
/// run to get that far), and maps the compiler's messages to the statement
/// lines they came from. Writes nothing in the news folder; the temporary
/// folder is removed again, also when a signal ends the check.
/// The program (dosVariant() or os2Variant()) says which compiler to try:
/// the tool file and the way it is started.
CompileCheck compileStatements(std::string_view folder, const BuildVariant& program);

/// The same with one statement file's bytes read from another path in its
/// place (an edit not installed yet): name is "header.mec" or "footer.mec".
struct StatementsInstead {
  std::string name;
  std::string path;
};
CompileCheck compileStatements(std::string_view folder, const BuildVariant& program,
                               const StatementsInstead& instead);

/// The report's section for it: the compiler's words, the lines they name
/// and the result.
std::string formatCompileCheck(const CompileCheck& check);

}  // namespace kavro::check
