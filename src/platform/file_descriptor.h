#pragma once

#include <utility>

namespace kavro::host {

/// An open file descriptor with one owner, closed when the owner goes. The
/// destructor never raises and leaves errno as it was, so that a failure on
/// its way out still tells its own cause; close() is for a caller who needs
/// to know whether the last writes reached the file.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  /// Takes fd over; -1 (a failed open) is no descriptor.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  /// Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes now: false, with errno set, when close reports an error, EINTR
  /// included (the descriptor is gone either way, so close is never tried
  /// twice). True when there was none to close.
  bool close();

 private:
  int fd_ = -1;
};

}  // namespace kavro::host
