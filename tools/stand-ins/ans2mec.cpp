// Stand-in for the board's ANSI-to-MECCA converter: "ans2mec KAVRO.ANS"
// writes KAVRO.MEC. Prints one summary line on standard output; errors go to
// standard error with exit status 1.
#include <cstdio>
#include <string>

#include "common/tool_files.h"
#include "platform/ascii_text.h"
#include "platform/path_text.h"
#include "stand-ins/ansi_to_mecca.h"

int main(int argc, char** argv) {
  using namespace kavro;
  if (argc != 2) {
    std::fputs("usage: ans2mec FILE.ANS\n", stderr);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = withExtension(input, ".MEC");
  std::string subject = input;
  try {
    tools::MeccaConversion conversion = tools::convertAnsiToMecca(tools::readFile(input));
    subject = output;
    tools::writeFile(output, conversion.source);
    std::printf("ans2mec: %s -> %s, %d colour tokens\n", asciiUpper(input).c_str(),
                asciiUpper(output).c_str(), conversion.colourTokens);
  } catch (const RunFailure& failure) {
    return tools::reportToolFailure("ans2mec", subject, failure);
  }
  return 0;
}
