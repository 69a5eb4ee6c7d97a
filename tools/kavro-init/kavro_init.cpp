// kavro-init: makes a folder ready for runs of both programs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/tool_main.h"
#include "kavro-init/example_news.h"
#include "kavro-init/folder_setup.h"
#include "kavro-init/folder_tools.h"
#include "kavro-init/folder_update.h"
#include "kavro-init/init_options.h"
#include "kavro-init/init_report.h"
#include "platform/host_files.h"

namespace {

using kavro::tools::writeText;
using namespace kavro::init;

/// Why the installed files cannot serve a folder; "" when they can. Reads
/// the stand-ins into standIns.
std::string checkInstalledFiles(const InstalledFiles& installed, StandIns& standIns) {
  // This test fails both for a missing file and for one without execute permission. The second
  // call, which asks only for existence, picks the message.
  if (::access(installed.interpreter.c_str(), X_OK) != 0) {
    return ::access(installed.interpreter.c_str(), F_OK) == 0
               ? "the shipped interpreter cannot be run (it is not executable): " +
                     installed.interpreter
               : "the shipped interpreter is missing: " + installed.interpreter;
  }
  auto ans2mec = kavro::host::readWholeFile(installed.converter);
  auto mecca = kavro::host::readWholeFile(installed.compiler);
  // Either file failing to read ends the check, and the converter is named when both do. standIns
  // is filled only after this point, so a failure leaves it as it was.
  if (!ans2mec || !mecca) {
    return "the shipped stand-ins are missing: " +
           (!ans2mec ? installed.converter : installed.compiler);
  }
  // The order must match the fields of StandIns, converter before compiler; both are strings, so a
  // swap would still compile.
  standIns = {*ans2mec, *mecca};
  return "";
}

/// kavro-init --update: the folder must be there.
int updateNamedFolder(const Options& options, const StandIns& standIns) {
  std::error_code error;
  // The overloads with an error code return false instead of throwing. Unlike a first set-up, an
  // update never creates the folder.
  if (!std::filesystem::is_directory(options.folder, error)) {
    return sayFailure((std::filesystem::exists(options.folder, error)
                           ? options.folder + " is not a folder"
                           : "there is no folder " + options.folder) +
                      "; nothing was changed.");
  }
  return updateFolder(absoluteFolder(options.folder), standIns, options.noWait);
}

// Goes from the command line to the installed files and then to an update or a set-up. The status
// is 2 for a line it does not take and 1 when a step fails.
int setUpFolder(int argc, char** argv) {
  const ParsedOptions parsed = parseOptions(argc, argv);
  if (parsed.outcome != ParsedOptions::Outcome::Run) {
    const bool help = parsed.outcome == ParsedOptions::Outcome::Help;
    writeText(help ? stdout : stderr, usageText());
    return help ? 0 : 2;
  }
  const Options& options = parsed.options;
  const InstalledFiles installed = installedFiles();
  StandIns standIns;
  if (std::string problem = checkInstalledFiles(installed, standIns); !problem.empty()) {
    return sayFailure(problem);
  }
  if (options.update) return updateNamedFolder(options, standIns);

  // The tool files are prepared before the folder is made, so an error in finding the board's
  // tools returns without creating it.
  const ToolFiles files =
      options.boardTools ? boardToolWrappers(options.toolsDir) : standInFiles(standIns);
  if (!files.error.empty()) return sayFailure(files.error);
  std::error_code error;
  std::filesystem::create_directories(options.folder, error);
  // create_directories also returns false when the folder already exists, so the error code and a
  // look at the result decide, not its return value.
  if (error || !std::filesystem::is_directory(options.folder)) {
    return sayFailure("cannot make the folder " + options.folder +
                      (error ? ": " + error.message() : ""));
  }
  const std::string folder = absoluteFolder(options.folder);
  writeText(stdout, "kavro-init: " + folder + "\n");
  // A failure here is kept in status rather than returned, so the example news and the closing
  // report still follow. The last line returns 1 if the folder is not ready, even when status is
  // 0.
  int status = placeToolFiles(folder, files, standIns);
  if (placeExampleNews(folder, installed.exampleNews) != 0) status = 1;
  return sayHowToRun(folder) != 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-init", setUpFolder, argc, argv);
}
