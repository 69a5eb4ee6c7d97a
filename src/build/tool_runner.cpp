#include "build/tool_runner.h"

#include "console/console.h"
#include "files/file_services.h"
#include "platform/build_variant.h"

namespace kavro {

// Neither run looks at what its tool did: the run goes on regardless.
void runConverter(int verbose) {
  const BuildVariant& variant = buildVariant();
  console::setColour(10, 0);
  console::printLine(variant.converterLine);
  runCommand(verbose == 1 ? variant.converterCommand : variant.converterQuiet);
}

void runCompiler(int verbose) {
  const BuildVariant& variant = buildVariant();
  console::setColour(10, 0);
  console::printLine(variant.compilerLine);
  runCommand(verbose == 1 ? variant.compilerCommand : variant.compilerQuiet);
}

}  // namespace kavro
