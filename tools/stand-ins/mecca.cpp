// Stand-in for the board's MECCA compiler: "mecca KAVRO.MEC" writes
// KAVRO.BBS. Source errors are listed on standard output, a word that is no
// label that is never defined as the board's compiler says it ("Undefined
// symbol: `foo'"), others by line ("KAVRO.MEC(3): Invalid colour: `foo'"),
// warnings as the board's compiler words them; errors end with
// "*** N errors in compile ***", exit status 1 and no new display file (an
// earlier one stays untouched). Success ends with "Done!".
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/tool_files.h"
#include "platform/ascii_text.h"
#include "platform/path_text.h"
#include "stand-ins/mecca_compiler.h"

int main(int argc, char** argv) {
  using namespace kavro;
  if (argc != 2) {
    std::fputs("usage: mecca FILE.MEC\n", stderr);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = withExtension(input, ".BBS");
  const std::string shownInput = asciiUpper(input);
  std::string subject = input;
  try {
    std::printf("mecca: compiling %s\n", shownInput.c_str());
    tools::MeccaCompilation compilation = tools::compileMecca(
        tools::readFile(input),
        [](const std::string& name) { return ::access(name.c_str(), R_OK) == 0; });
    for (const tools::MeccaError& warning : compilation.warnings) {
      const char* prefix = warning.message.starts_with("Warning") ? "" : "Warning: ";
      std::printf("    %s%s\n", prefix, warning.message.c_str());
    }
    if (compilation.errorCount() != 0) {
      for (const tools::MeccaError& error : compilation.errors) {
        std::printf("%s(%d): %s\n", shownInput.c_str(), error.line, error.message.c_str());
      }
      // The board's compiler names these after the others, in its own words.
      for (const std::string& symbol : compilation.undefinedSymbols) {
        std::printf("    Undefined symbol: `%s'\n", symbol.c_str());
      }
      std::printf("\n*** %zu errors in compile ***\n", compilation.errorCount());
      return 1;
    }
    subject = output;
    tools::writeFile(output, compilation.display);
  } catch (const RunFailure& failure) {
    return tools::reportToolFailure("mecca", subject, failure);
  }
  std::printf("Done!\n");
  return 0;
}
