#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace kavro::host {

/// The advisory lock of the one writer in a folder: flock on a descriptor of
/// the folder itself, so that no lock file is ever left, opened close-on-exec
/// so that the programs a holder starts do not hold it, and let go by the
/// system however the holder ends.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) noexcept = default;

  /// Opens the folder; holds nothing yet. A folder that cannot be opened
  /// leaves the lock unusable: there is nobody to wait for there.
  explicit FolderLock(const std::string& folder);

  bool usable() const { return folder_.isOpen(); }

  /// Takes the lock without waiting: false when another writer holds it.
  /// A file system that keeps no locks counts as held: there is nothing to
  /// wait for there.
  bool tryLock();
  /// Takes the lock, waiting for as long as another writer holds it.
  void lock();
  void unlock();
  bool held() const { return held_; }

 private:
  FileDescriptor folder_;
  bool held_ = false;
};

/// The run's own lock on its current folder: taken before anything is read
/// or written there (a second run waits, saying nothing), let go before the
/// failure report waits for a key, and by the system at the end.
void lockRunFolder();
void unlockRunFolder();

}  // namespace kavro::host
