#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/file_install.h"
#include "platform/folder_lock.h"

namespace kavro::edit {

/// The writer locks of the folders an edit reads and installs in: the one
/// its name is in, and the file's own where a link leads to another.
class FolderLocks {
 public:
  explicit FolderLocks(bool noWait) : noWait_(noWait) {}

  /// Takes the locks of these folders that are not held yet.
  void take(const std::vector<std::string>& folders);
  void release();
  bool held() const { return !locks_.empty(); }

 private:
  bool noWait_;
  std::vector<host::FolderLock> locks_;
  std::vector<std::string> taken_;
};

/// What keeps a new file from taking the existing one's place as it is:
/// its owner's write bit clear, a second name (a hard link, which a rename
/// parts from the new text), an owner or group this user cannot give a new
/// file. Empty when nothing does, and for a file that is not there.
/// `meanwhile`: said of a change during the edit.
std::string keepingHindrance(const std::string& path, bool meanwhile);

/// The target, unless a hindrance keeps the edit from being installed
/// (then an InstallRefusal).
tools::InstallTarget refusingHindrances(tools::InstallTarget target);

/// The file an edit replaces and its bytes, read under the folders' locks.
struct Original {
  tools::InstallTarget target;
  std::string bytes;
  std::vector<std::string> folders;  ///< whose locks the install takes
};
Original readOriginal(std::string_view name, FolderLocks& locks);

}  // namespace kavro::edit
