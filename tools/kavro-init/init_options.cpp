/*
 * Reads the command line in one pass from left to right and holds the usage text. The outcome
 * starts as Wrong, so every early return rejects the line; only a help request or the checks after
 * the loop set another. Nothing here looks at the file system: folder and directory names are
 * taken as typed.
 */
#include "kavro-init/init_options.h"

namespace kavro::init {
namespace {

constexpr std::string_view kUsage =
    "usage: kavro-init FOLDER [--board-tools] [--tools-dir DIR]\n"
    "       kavro-init --update [--no-wait] FOLDER\n"
    "Makes FOLDER ready for runs of kavrodos and kavroos2: the tool files\n"
    "ANS2MEC.EXE, MECCA.EXE, ANS2MECP.EXE and MECCAP.EXE (the shipped stand-ins,\n"
    "or with --board-tools wrappers that start the board's ansi2mec and mecca,\n"
    "found along PATH or in DIR), and an example NEWS.TXT where none is there.\n"
    "Never replaces a file. Prints the line to run once the folder is ready.\n"
    "--update replaces the tool files that kavro-init made and nobody changed\n"
    "since with the ones it makes now, and leaves every other file alone; it\n"
    "waits for a run in FOLDER to finish, or with --no-wait ends with status 75.\n";

}  // namespace

std::string_view usageText() { return kUsage; }

ParsedOptions parseOptions(int argc, char** argv) {
  using Outcome = ParsedOptions::Outcome;
  ParsedOptions parsed;
  Options& options = parsed.options;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Help counts only when the pass reaches it: "-h --bogus" gives Help, but "--bogus -h" has
    // already returned Wrong.
    if (argument == "-h" || argument == "--help") {
      parsed.outcome = Outcome::Help;
      return parsed;
    }
    if (argument == "--board-tools") {
      options.boardTools = true;
    } else if (argument == "--update") {
      options.update = true;
    } else if (argument == "--no-wait") {
      options.noWait = true;
    } else if (argument == "--tools-dir" || argument.starts_with("--tools-dir=")) {
      if (argument == "--tools-dir") {
        // The next argument is the directory whatever it looks like, so in "--tools-dir --update"
        // the directory is "--update". At the end of the line there is no value to take.
        if (++i == argc) return parsed;
        options.toolsDir = argv[i];
      } else {
        // 12 is the length of "--tools-dir=", so "--tools-dir=/opt/max" leaves "/opt/max".
        options.toolsDir = std::string(argument.substr(12));
      }
      if (options.toolsDir.empty()) return parsed;
      // Set here too, so that the check after the loop also refuses --tools-dir together with
      // --update.
      options.boardTools = true;
    } else if (argument.starts_with("-") || named || argument.empty()) {
      // Refuses unknown options, a second folder and an empty argument. A folder whose name begins
      // with "-" has to be given as "./-name".
      return parsed;
    } else {
      options.folder = std::string(argument);
      named = true;
    }
  }
  // An update keeps each file's kind and tool; it takes no tools of its own.
  // Only an update replaces files that a run may be reading.
  if (!named || (options.update && options.boardTools) || (options.noWait && !options.update)) {
    return parsed;
  }
  parsed.outcome = Outcome::Run;
  return parsed;
}

}  // namespace kavro::init
