// Stand-in for the board's MECCA compiler: "mecca KAVRO.MEC" writes
// KAVRO.BBS. Source errors are listed on standard output as
// "KAVRO.MEC(3): unknown token 'foo'" and end with exit status 1 and no new
// display file (an earlier one stays untouched); success ends with "Done!".
#include <cstdio>
#include <string>

#include "common/tool_files.h"
#include "platform/ascii_text.h"
#include "stand-ins/mecca_compiler.h"

int main(int argc, char** argv) {
  using namespace kavro;
  if (argc != 2) {
    std::fputs("usage: mecca FILE.MEC\n", stderr);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = tools::withExtension(input, ".BBS");
  const std::string shownInput = asciiUpper(input);
  std::string subject = input;
  try {
    std::printf("mecca: compiling %s\n", shownInput.c_str());
    tools::MeccaCompilation compilation = tools::compileMecca(tools::readFile(input));
    if (!compilation.errors.empty()) {
      for (const tools::MeccaError& error : compilation.errors) {
        std::printf("%s(%d): %s\n", shownInput.c_str(), error.line, error.message.c_str());
      }
      std::printf("*** %zu errors in compile ***\n", compilation.errors.size());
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
