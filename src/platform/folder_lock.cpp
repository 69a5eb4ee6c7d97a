#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/host_files.h"

namespace kavro::host {

FolderLock::FolderLock(const std::string& folder)
    : folder_(retryingInterrupts(
          [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); })) {}

bool FolderLock::tryLock() {
  if (held_ || !usable()) return held_ = usable();
  if (retryingInterrupts([&] { return ::flock(folder_.get(), LOCK_EX | LOCK_NB); }) == 0) {
    return held_ = true;
  }
  if (errno == EWOULDBLOCK) return false;
  // ENOLCK and the like: the folder's file system holds no locks.
  return held_ = true;
}

void FolderLock::lock() {
  if (held_ || !usable()) return;
  // Waiting; a signal that the holder does not end with comes back here.
  retryingInterrupts([&] { return ::flock(folder_.get(), LOCK_EX); });
  held_ = true;
}

void FolderLock::unlock() {
  if (!held_) return;
  ::flock(folder_.get(), LOCK_UN);
  held_ = false;
}

namespace {
FolderLock& runLock() {
  static FolderLock lock;
  return lock;
}
}  // namespace

void lockRunFolder() {
  // A folder the run cannot open is one it cannot read either: the run's own
  // file operations report that.
  runLock() = FolderLock(".");
  runLock().lock();
}

void unlockRunFolder() { runLock() = FolderLock(); }

}  // namespace kavro::host
