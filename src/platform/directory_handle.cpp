/*
 * Ties a directory stream to an object's lifetime, skipping the close when the open had failed.
 */
#include "platform/directory_handle.h"

#include <cerrno>

namespace kavro::host {

DirectoryHandle::DirectoryHandle(const char* path) : dir_(::opendir(path)) {}

DirectoryHandle::~DirectoryHandle() {
  if (dir_ == nullptr) return;
  const int error = errno;
  ::closedir(dir_);
  errno = error;
}

}  // namespace kavro::host
