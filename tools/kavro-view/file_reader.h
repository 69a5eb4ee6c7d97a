#pragma once

#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace kavro::view {

/// A file read a block at a time, so that the viewer holds no more of it
/// than one block: the ordinary file the name finds under the program's file
/// rules (any letter case). Failures are raised as the program's.
class FileReader {
 public:
  explicit FileReader(std::string_view name);

  /// The file's size when it was opened.
  long long size() const { return size_; }
  /// Its last `bytes` bytes (all of a smaller file), read where they are.
  std::string tail(long long bytes);
  /// The next block of the file from its start on; empty at its end.
  std::string_view next();

 private:
  host::FileDescriptor file_;
  long long size_ = 0;
  std::string block_;
};

}  // namespace kavro::view
