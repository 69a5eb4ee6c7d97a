/*
 * Closes the held descriptor on move assignment, destruction or request; a negative number means
 * nothing to close.
 */
#include "platform/file_descriptor.h"

#include <cerrno>

#include "platform/host_files.h"

namespace kavro::host {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    FileDescriptor old(fd_);  // closes the one held so far
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ < 0) return;
  const int error = errno;
  closeFile(fd_);
  errno = error;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  // fd_ is already -1 when closeFile runs, so even after an error the destructor cannot close that
  // number again.
  return closeFile(std::exchange(fd_, -1));
}

}  // namespace kavro::host
