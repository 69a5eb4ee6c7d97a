#pragma once

#include <string>
#include <string_view>

#include "platform/folder_lock.h"

namespace kavro::tools {

/// Ends a tool with a status of its own once its words are said;
/// guardedMain returns the status.
struct ToolExit {
  int status;
};

/// The status of a tool that --no-wait ends because another writer is busy
/// in the folder (EX_TEMPFAIL: try again later).
inline constexpr int kBusyStatus = 75;

/// The news folder's writer lock, for a tool about to read what it will
/// replace. Taken at once when free; otherwise the tool says once on
/// standard error that it waits for the other writer, and waits; with
/// noWait it says that it does nothing and throws ToolExit{kBusyStatus}.
/// A folder that cannot be opened gives a lock that holds nothing: the
/// tool's own file operations then say what is wrong.
host::FolderLock lockNewsFolder(std::string_view tool, const std::string& folder, bool noWait);

}  // namespace kavro::tools
