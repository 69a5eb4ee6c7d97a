#include "common/news_folder_lock.h"

#include <cstdio>

#include "common/tool_main.h"

namespace kavro::tools {

host::FolderLock lockNewsFolder(std::string_view tool, const std::string& folder, bool noWait) {
  host::FolderLock lock(folder);
  // A folder that cannot be opened has nobody to wait for.
  if (!lock.usable() || lock.tryLock()) return lock;
  std::string line(tool);
  line += ": another program is writing in ";
  line += folder;
  if (noWait) {
    line += "; nothing done (--no-wait).\n";
    writeText(stderr, line);
    throw ToolExit{kBusyStatus};
  }
  line += "; waiting for it to finish.\n";
  writeText(stderr, line);
  std::fflush(stderr);
  lock.lock();
  return lock;
}

}  // namespace kavro::tools
