#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::init {

/// The installed files kavro-init hands out, found relative to itself.
struct InstalledFiles {
  std::string interpreter;  ///< kavrocmd, which the programs start
  std::string converter;    ///< the stand-ins
  std::string compiler;
  std::string exampleNews;  ///< the example NEWS.TXT
};
InstalledFiles installedFiles();

/// The board's POSIX tool of that exact name: in `folder` when one is named,
/// else along PATH. An absolute path, so that a run never depends on the
/// PATH of the job that starts it.
std::optional<std::string> findBoardTool(std::string_view name, const std::string& folder);

/// Where findBoardTool found no tool: the first entry of that name it met
/// that is no program it may run (not executable, or a folder), or nullopt.
std::optional<std::string> unrunnableBoardTool(std::string_view name, const std::string& folder);

/// What became of one file of the folder.
struct Placed {
  std::string name;   ///< as made, or as found in the folder
  bool made = false;  ///< false: a file of that name (any letter case) was there
  std::string error;  ///< why it could not be made
};

/// Makes folder/name with these bytes unless the folder holds that name in
/// any letter case; never replaces, even a file that appears meanwhile.
Placed placeFile(const std::string& folder, std::string_view name, std::string_view bytes,
                 bool executable);

/// Replaces folder/name with these bytes in one rename, with the old file's
/// owner and mode; "" or why not (then the old file stays).
std::string replaceFile(const std::string& folder, std::string_view name, std::string_view bytes);

/// What keeps a run in the folder from its start, one line each ("NEWS.TXT
/// is missing"): a tool file that the programs would not find or could not
/// run, no NEWS.TXT. Empty when the folder is ready.
std::vector<std::string> whatTheRunLacks(const std::string& folder,
                                         const std::vector<std::string>& toolNames);

}  // namespace kavro::init
