/*
 * Announces a build tool on the console, then runs it through runCommand with texts taken from the
 * build variant.
 */
#include "build/tool_runner.h"

#include <string_view>

#include "console/console.h"
#include "files/file_services.h"
#include "platform/build_variant.h"

namespace kavro {
namespace {

// Neither run looks at what its tool did: the run goes on regardless.
void runTool(std::string_view progressLine, std::string_view command, std::string_view quiet,
             int verbose, Site site) {
  console::setColour(10, 0);
  console::printLine(progressLine);
  // Only exactly 1 picks the full command; 0 or 2 takes the quiet one. An overlong command or a
  // failed start still raises from here.
  runCommand(verbose == 1 ? command : quiet, site);
}

}  // namespace

void runConverter(int verbose) {
  const BuildVariant& variant = buildVariant();
  runTool(variant.converterLine, variant.converterCommand, variant.converterQuiet, verbose,
          Site::current());
}

void runCompiler(int verbose) {
  const BuildVariant& variant = buildVariant();
  runTool(variant.compilerLine, variant.compilerCommand, variant.compilerQuiet, verbose,
          Site::current());
}

}  // namespace kavro
