#pragma once

#include <optional>
#include <string>

#include "kavro-init/folder_update.h"

namespace kavro::init {

/// The tool files kavro-init makes for a folder, marked, with the board's
/// tools that they start (nullopt for a stand-in).
struct ToolFiles {
  std::string converter;
  std::string compiler;
  std::optional<std::string> converterTool;
  std::optional<std::string> compilerTool;
  std::string error;  ///< why they cannot be made, with what to do; "" when they can
};

/// The stand-ins as tool files.
ToolFiles standInFiles(const StandIns& standIns);

/// Wrappers that start the board's ansi2mec and mecca, found in toolsDir,
/// or along PATH when it is "".
ToolFiles boardToolWrappers(const std::string& toolsDir);

/// Makes each tool file the folder (its absolute path) lacks, never
/// replacing one, and reports each; 0, or 1 when one could not be made.
int placeToolFiles(const std::string& folder, const ToolFiles& files, const StandIns& standIns);

}  // namespace kavro::init
