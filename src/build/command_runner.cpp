/*
 * Runs a command line through the command interpreter, and lets a caller check that a file was
 * written meanwhile. snapshotFile comes before the command and requireWrittenSince after it, with
 * the same snapshot. Failures are raised with the site the caller passes in.
 */
#include "build/command_runner.h"

#include "console/console.h"
#include "platform/build_variant.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace kavro {
namespace {

constexpr std::string_view kInterpreterVariable = "COMSPEC";

}  // namespace

FileSnapshot snapshotFile(std::string_view name, Site site) {
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);
  FileSnapshot snapshot{std::string(name), host::fileStamp(name)};
  host::outwaitChangeTime(snapshot.stamp);
  return snapshot;
}

void requireWrittenSince(const FileSnapshot& before, Site site) {
  const host::FileStamp now = host::fileStamp(before.name);
  // An unchanged stamp counts as not written, so a file left from an earlier run fails just as a
  // missing one does.
  if (!now.found || now == before.stamp) raiseFailure(Failure::FileNotFound, site);
}

std::string interpreterPath() {
  if (auto path = host::environmentValue(kInterpreterVariable)) return *path;
  return std::string(buildVariant().defaultInterpreter);
}

// The switch and the command form one argument: with argumentBlock, "DIR" gives {"CMD", "/C DIR"}
// and an empty command gives {"CMD", ""}. Without it, an empty command leaves the path alone.
std::vector<std::string> interpreterArguments(std::string_view path, std::string_view commandLine,
                                              bool argumentBlock) {
  std::vector<std::string> arguments{argumentBlock ? std::string("CMD") : std::string(path)};
  if (!commandLine.empty()) {
    arguments.push_back("/C " + std::string(commandLine));
  } else if (argumentBlock) {
    arguments.emplace_back();
  }
  return arguments;
}

void runCommand(std::string_view commandLine, Site site) {
  const BuildVariant& variant = buildVariant();
  if (commandLine.size() > variant.longestCommandLine) {
    raiseFailure(Failure::IllegalFunctionCall, site);
  }
  const std::string path = interpreterPath();
  const std::vector<std::string> arguments =
      interpreterArguments(path, commandLine, variant.argumentBlock);

  // The length check comes before this, so its failure never disturbs the terminal. If a later
  // step throws, the destructor resumes the console.
  console::CommandHandover handover;
  const int error = host::runProgramAndWait(path, arguments, handover.output());
  // The terminal comes back before a failed start is reported.
  handover.end();
  if (error != 0) raiseFailure(host::failureForErrno(host::Operation::Start, error), site);
}

}  // namespace kavro
