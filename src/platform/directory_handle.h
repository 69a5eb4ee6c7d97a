#pragma once

#include <dirent.h>

namespace kavro::host {

/// An open directory stream with one owner, closed when the owner goes,
/// also on the way out of a throw. The destructor never raises and leaves
/// errno as it was.
class DirectoryHandle {
 public:
  /// Opens the directory; isOpen() tells whether that worked (errno why not).
  explicit DirectoryHandle(const char* path);
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  ~DirectoryHandle();

  DIR* get() const { return dir_; }
  bool isOpen() const { return dir_ != nullptr; }

 private:
  DIR* dir_;
};

}  // namespace kavro::host
