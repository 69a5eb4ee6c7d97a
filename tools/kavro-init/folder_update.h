#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavro-init/tool_wrapper.h"

namespace kavro::init {

/// How a tool file in the folder stands to what kavro-init makes now.
enum class Standing {
  Current,  ///< made by kavro-init, unchanged, and as it makes the file now
  Earlier,  ///< made by kavro-init (now or before it marked its files), unchanged, but older
  Changed,  ///< made by kavro-init and changed since
  Foreign,  ///< not made by kavro-init
};

struct Recognition {
  Standing standing = Standing::Foreign;
  std::string current;  ///< Current, Earlier: the file's bytes as kavro-init makes it now
  std::string what;     ///< Current, Earlier: what the file is, for the report
};

/// Sorts out a tool file's bytes. `standIn` is the installed stand-in for
/// its role, whose bytes are the only stand-in bytes this kavro-init knows:
/// an unmarked copy of another build counts as not made by kavro-init.
Recognition recogniseToolFile(std::string_view bytes, ToolRole role, std::string_view standIn);

/// What a tool file is, for the report: "the converter stand-in", or "a
/// wrapper that starts TOOL KAVRO.ANS KAVRO.MEC".
std::string toolFileText(ToolRole role, const std::optional<std::string>& toolPath);

/// The bytes of the installed stand-ins.
struct StandIns {
  std::string converter;
  std::string compiler;
  /// The stand-in for a tool file's role.
  const std::string& forFile(std::string_view name) const;
};

/// kavro-init --update on the folder (its absolute path): brings each tool
/// file that kavro-init made and nobody changed up to date, reports every
/// tool file and how to run; 0, or 1 when one could not be updated or the
/// folder is not ready. Holds the news folder's lock meanwhile.
int updateFolder(const std::string& folder, const StandIns& standIns, bool noWait);

}  // namespace kavro::init
