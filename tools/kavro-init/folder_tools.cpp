#include "kavro-init/folder_tools.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "common/visible_text.h"
#include "kavro-init/folder_setup.h"
#include "kavro-init/init_report.h"
#include "kavro-init/made_mark.h"
#include "kavro-init/tool_wrapper.h"
#include "platform/host_files.h"

namespace kavro::init {
namespace {

/// Why a tool file that is there cannot serve, with what to do; "" when it can.
std::string cannotRun(const std::string& folder, std::string_view name) {
  // Called for a name placeFile found taken, so no usable file here means that something else
  // holds the name.
  host::Lookup found = host::lookUp(folder + "/" + std::string(name));
  if (!found.file) {
    return ", but it is no file the programs can start (a folder, a device or a broken link): "
           "move it away and run kavro-init again";
  }
  // Asks the system whether this user may execute it, which the mode bits alone do not tell.
  if (::access(found.file->path.c_str(), X_OK) == 0) return "";
  return ", but it cannot be run (it is not executable): make it executable if it is a "
         "program for this machine (chmod +x " +
         tools::shellWord(name) + "), or move it away and run kavro-init again";
}

/// Why the board's tool of that name cannot be used, with what to do.
std::string boardToolMissing(const std::string& name, const std::string& toolsDir) {
  const std::string where = toolsDir.empty() ? "along PATH" : "in " + toolsDir;
  const std::string what =
      std::string(" (the board's ") + (name == "ansi2mec" ? "converter" : "compiler") + ")";
  // A tool that is there but cannot run needs other advice than one that is absent, so the search
  // is made again with the looser test.
  if (auto there = unrunnableBoardTool(name, toolsDir)) {
    std::error_code error;
    return *there + what + " cannot be run (" +
           (std::filesystem::is_regular_file(*there, error) ? "it is not executable"
                                                            : "it is no file") +
           "); make it executable (chmod +x " + tools::shellWord(*there) +
           "), or name another folder with --tools-dir DIR. Nothing was made.";
  }
  return name + what + " is not " + where +
         "; name its folder with --tools-dir DIR. Nothing was made.";
}

}  // namespace

ToolFiles standInFiles(const StandIns& standIns) {
  ToolFiles files;
  files.converter = withMadeMark(standIns.converter);
  files.compiler = withMadeMark(standIns.compiler);
  return files;
}

ToolFiles boardToolWrappers(const std::string& toolsDir) {
  ToolFiles files;
  files.converterTool = findBoardTool("ansi2mec", toolsDir);
  files.compilerTool = findBoardTool("mecca", toolsDir);
  // It is both or neither: with one tool missing no wrapper is made. If both are missing, the
  // message names ansi2mec only.
  if (!files.converterTool || !files.compilerTool) {
    files.error = boardToolMissing(!files.converterTool ? "ansi2mec" : "mecca", toolsDir);
    return files;
  }
  files.converter = withMadeMark(wrapperScript(*files.converterTool, ToolRole::Converter));
  files.compiler = withMadeMark(wrapperScript(*files.compilerTool, ToolRole::Compiler));
  return files;
}

int placeToolFiles(const std::string& folder, const ToolFiles& files, const StandIns& standIns) {
  int status = 0;
  for (std::string_view name : kToolFiles) {
    const bool converts = roleOfToolFile(name) == ToolRole::Converter;
    Placed placed = placeFile(folder, name, converts ? files.converter : files.compiler, true);
    // An error sets the status but the loop goes on, so the other tool file still gets its chance.
    if (!placed.error.empty()) {
      sayFile(placed.name, "not made: " + placed.error);
      status = 1;
    } else if (placed.made) {
      sayFile(placed.name,
              "made: " + toolFileText(roleOfToolFile(name),
                                      converts ? files.converterTool : files.compilerTool));
    } else {
      std::string text = "left as it is (a file of that name is there";
      // Read under the spelling found, which may differ in case from name. A file that cannot be
      // read simply gets no hint about updating.
      auto bytes = host::readWholeFile(folder + "/" + placed.name);
      if (bytes &&
          recogniseToolFile(*bytes, roleOfToolFile(name), standIns.forFile(name)).standing ==
              Standing::Earlier) {
        text += "; an earlier kavro-init made it: kavro-init --update " + tools::shellWord(folder) +
                " brings it up to date";
      }
      // The status stays 0 even if the file cannot run: the advice is in the text, and nothing
      // failed to be made.
      sayFile(placed.name, text + ")" + cannotRun(folder, placed.name));
    }
  }
  return status;
}

}  // namespace kavro::init
