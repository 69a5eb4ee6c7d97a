/*
 * Brings the tool files of a folder up to date without touching what the operator changed or
 * wrote. Under the folder's lock, updateFolder takes each tool file in turn, reads it and has
 * recogniseToolFile judge its bytes; only the standing Earlier leads to a replacement, and the
 * others are just reported. Recognition also yields the new contents, so the judgement and the
 * replacement rest on the same reading. Each file gives 0 or 1, and a single 1 makes the whole
 * update return 1.
 */
#include "kavro-init/folder_update.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "common/news_folder_lock.h"
#include "common/tool_main.h"
#include "common/visible_text.h"
#include "kavro-init/folder_setup.h"
#include "kavro-init/init_report.h"
#include "kavro-init/made_mark.h"
#include "platform/host_files.h"

namespace kavro::init {
namespace {

/// How to take what kavro-init makes now in place of a file changed by
/// hand, keeping that one as NAME.BAK.
std::string howToTakeTheNewOne(const std::string& folder, const std::string& spelled,
                               std::string_view name, const std::string& bytes) {
  // The part before the first dot is kept, so NAME.EXT becomes NAME.BAK.
  const std::string backup = std::string(name.substr(0, name.find('.'))) + ".BAK";
  std::string make = "kavro-init .";
  // The option has to lead kavro-init back to the same kind of file. --tools-dir finds a tool by
  // its exact name, so it is offered only if the wrapped path ends in that name; otherwise
  // --board-tools is. A file that wraps nothing needs no option.
  if (auto tool = wrappedToolPath(bytes)) {
    const std::filesystem::path path(*tool);
    const bool converts = roleOfToolFile(name) == ToolRole::Converter;
    make += path.filename() == (converts ? "ansi2mec" : "mecca")
                ? " --tools-dir " + tools::shellWord(path.parent_path().string())
                : std::string(" --board-tools");
  }
  // Joined by && so that a failed cd or mv stops the rest; mv -i asks before it overwrites an
  // older backup.
  return "; to take the new one and keep yours as " + backup + ": cd " + tools::shellWord(folder) +
         " && mv -i " + tools::shellWord(spelled) + " " + backup + " && " + make;
}

/// Replaces an unchanged tool file of an earlier kavro-init with what it
/// makes now, unless it is a link or read-only; 0 or 1.
int replaceEarlier(const std::string& folder, const host::Entry& file, const Recognition& known) {
  const std::string& spelled = file.name;
  struct stat entry {};
  // lstat looks at the link itself, where stat would look at its target. A link left alone is no
  // failure, so the status is 0.
  if (::lstat(file.path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    std::error_code error;
    sayFile(spelled, "left as it is: a symbolic link (to " +
                         std::filesystem::read_symlink(file.path, error).string() +
                         "), which an update does not replace");
    return 0;
  }
  // Tested here because a rename needs write permission on the folder, not on the file, and would
  // replace a read-only file all the same.
  if (file.readOnly) {
    sayFile(spelled, "not updated: it is read-only (chmod u+w " + tools::shellWord(spelled) +
                         ", then kavro-init --update again)");
    return 1;
  }
  // known.current is filled only for files recognised as Current or Earlier; for others it is
  // empty and must not be written.
  std::string error = replaceFile(folder, spelled, known.current);
  if (!error.empty()) {
    sayFile(spelled, "not updated: " + error);
    return 1;
  }
  sayFile(spelled, "updated: " + known.what);
  return 0;
}

/// Updates and reports one tool file; 0 or 1.
int updateToolFile(const std::string& folder, std::string_view name, const StandIns& standIns) {
  host::Lookup found = host::lookUp(folder + "/" + std::string(name));
  if (!found.file) {
    // Something else under the name blocks the tool and gives 1; a name that is simply absent
    // gives 0, as an update makes no new files.
    sayFile(name, found.occupied
                      ? "left as it is: no file the programs can start (a folder, a "
                        "device or a broken link)"
                      : "not there: kavro-init " + tools::shellWord(folder) + " makes it");
    return found.occupied ? 1 : 0;
  }
  const std::string& spelled = found.file->name;
  auto bytes = host::readWholeFile(found.file->path);
  if (!bytes) {
    sayFile(spelled, "left as it is: it cannot be read");
    return 1;
  }
  Recognition known = recogniseToolFile(*bytes, roleOfToolFile(name), standIns.forFile(name));
  switch (known.standing) {
    case Standing::Current:
      sayFile(spelled, "up to date: " + known.what);
      break;
    case Standing::Earlier:
      return replaceEarlier(folder, *found.file, known);
    case Standing::Changed:
      sayFile(spelled, "left as it is: changed since kavro-init made it" +
                           howToTakeTheNewOne(folder, spelled, name, *bytes));
      break;
    case Standing::Foreign:
      sayFile(spelled, "left as it is: not made by kavro-init");
      break;
  }
  return 0;
}

}  // namespace

// Returns early for a changed or unknown file, leaving current and what empty. A file with an
// intact mark is Current if it equals what would be made now, else Earlier; one without a mark can
// be Earlier at best.
Recognition recogniseToolFile(std::string_view bytes, ToolRole role, std::string_view standIn) {
  Recognition found;
  const MadeMark mark = madeMarkOf(bytes);
  if (mark == MadeMark::Changed) {
    found.standing = Standing::Changed;
    return found;
  }
  const std::optional<std::string> toolPath = wrappedToolPath(bytes);
  if (mark == MadeMark::None) {
    // Files made before the marker: known only by their exact bytes.
    const bool earlierWrapper = toolPath && bytes == earlierWrapperScript(*toolPath, role);
    if (!earlierWrapper && (standIn.empty() || bytes != standIn)) return found;
    found.standing = Standing::Earlier;
  }
  // The wrapper is rebuilt around the path found in the file, not a fresh search, so an update
  // keeps starting the same tool.
  found.current = withMadeMark(toolPath ? wrapperScript(*toolPath, role) : std::string(standIn));
  found.what = toolFileText(role, toolPath);
  if (mark == MadeMark::Intact) {
    found.standing = bytes == found.current ? Standing::Current : Standing::Earlier;
  }
  return found;
}

std::string toolFileText(ToolRole role, const std::optional<std::string>& toolPath) {
  const bool converter = role == ToolRole::Converter;
  if (!toolPath) return converter ? "the converter stand-in" : "the compiler stand-in";
  return "a wrapper that starts " + *toolPath +
         (converter ? " KAVRO.ANS KAVRO.MEC" : " KAVRO.MEC KAVRO.BBS");
}

const std::string& StandIns::forFile(std::string_view name) const {
  return roleOfToolFile(name) == ToolRole::Converter ? converter : compiler;
}

int updateFolder(const std::string& folder, const StandIns& standIns, bool noWait) {
  tools::writeText(stdout, "kavro-init: " + folder + "\n");
  // Held while the files are read and replaced; nobody is waited for.
  const host::FolderLock lock = tools::lockNewsFolder("kavro-init", folder, noWait);
  int status = 0;
  for (std::string_view name : kToolFiles) {
    // The loop goes on after a failure, and a later success does not reset the status.
    if (updateToolFile(folder, name, standIns) != 0) status = 1;
  }
  // sayHowToRun is called whatever the status, so its report appears even after a failed update,
  // and its own failure gives 1 as well.
  return sayHowToRun(folder) != 0 ? 1 : status;
}

}  // namespace kavro::init
