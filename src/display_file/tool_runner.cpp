#include "display_file/tool_runner.h"

#include <string_view>

#include "console/console.h"
#include "display_file/command_runner.h"
#include "platform/build_variant.h"

namespace kavro {
namespace {

// A tool's exit status says nothing (the board's compiler ends with 0 after a
// failed compile), so a run counts only if the tool wrote its file: else an
// earlier run's file would pass for this one's.
void runTool(std::string_view progressLine, std::string_view command, std::string_view quiet,
             std::string_view product, int verbose, Site site) {
  console::setColour(10, 0);
  console::printLine(progressLine);
  const FileSnapshot before = snapshotFile(product, site);
  runCommand(verbose == 1 ? command : quiet, site);
  requireWrittenSince(before, site);
}

}  // namespace

void runConverter(int verbose) {
  const BuildVariant& variant = buildVariant();
  runTool(variant.converterLine, variant.converterCommand, variant.converterQuiet, "kavro.mec",
          verbose, Site::current());
}

void runCompiler(int verbose) {
  const BuildVariant& variant = buildVariant();
  runTool(variant.compilerLine, variant.compilerCommand, variant.compilerQuiet, "kavro.bbs",
          verbose, Site::current());
}

}  // namespace kavro
