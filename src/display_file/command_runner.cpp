#include "display_file/command_runner.h"

#include <sys/stat.h>

#include <optional>

#include "console/console.h"
#include "platform/build_variant.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/path_text.h"

namespace kavro {
namespace {

constexpr std::string_view kInterpreterVariable = "COMSPEC";
// The interpreter installed with the program, from the folder of its own
// file: this host's counterpart of the system's interpreter at the root of
// the drive, the same in the build tree and in every install prefix.
constexpr std::string_view kInstalledInterpreter = "libexec/kavro/kavrocmd";

std::optional<std::string> installedInterpreter() {
  std::optional<std::string> folder = host::runningProgramFolder();
  if (!folder) return std::nullopt;
  // The folder is the program's real one, so its parent is bin/'s parent.
  const std::string parent = folderPartOf(*folder);
  if (parent.empty()) return std::nullopt;
  const std::string path = parent + std::string(kInstalledInterpreter);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return path;
}

}  // namespace

FileSnapshot snapshotFile(std::string_view name, Site site) {
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);
  FileSnapshot snapshot{std::string(name), host::fileStamp(name)};
  host::outwaitChangeTime(snapshot.stamp);
  return snapshot;
}

void requireWrittenSince(const FileSnapshot& before, Site site) {
  const host::FileStamp now = host::fileStamp(before.name);
  if (!now.found || now == before.stamp) raiseFailure(Failure::FileNotFound, site);
}

std::string interpreterPath(const BuildVariant& variant) {
  if (auto path = host::environmentValue(kInterpreterVariable)) return *path;
  if (auto path = installedInterpreter()) return *path;
  return std::string(variant.defaultInterpreter);
}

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

  console::CommandHandover handover;
  const int error = host::runProgramAndWait(path, arguments, handover.output());
  // The terminal comes back before a failed start is reported.
  handover.end();
  if (error != 0) raiseFailure(host::failureForErrno(host::Operation::Start, error), site);
}

}  // namespace kavro
