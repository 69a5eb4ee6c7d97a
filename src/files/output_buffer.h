#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "files/line_marks.h"
#include "platform/failure.h"

namespace kavro {

/// The buffered output of one channel: a 512-byte block that goes to the
/// file whole. Writes to a descriptor it does not own; a write the file
/// cannot take is given back as its failure, for the channel to close on.
class OutputBuffer {
 public:
  static constexpr std::size_t kBlock = 512;

  /// Writes to fd at its current position; with replace, the file's old
  /// contents are cut at the first write.
  void start(int fd, bool replace);

  /// Where a line of size bytes goes, when it fits in the block whole with
  /// its CR LF: the CR LF is set, the size bytes before it are the caller's
  /// to write at once. Else nullptr.
  char* placeLine(std::size_t size) {
    if (count_ + size + 2 >= kBlock) return nullptr;
    char* at = buffer_.data() + count_;
    count_ += size;
    buffer_[count_++] = kCr;
    buffer_[count_++] = kLf;
    return at;
  }
  /// The text unchanged, then CR LF.
  std::optional<Failure> putLine(std::string_view text) {
    if (char* at = placeLine(text.size())) {
      std::memcpy(at, text.data(), text.size());
      return std::nullopt;
    }
    return putLongLine(text);
  }
  /// The bytes as they are; every block they fill leaves at once.
  std::optional<Failure> put(const char* data, std::size_t size);
  /// What the block holds, to the file (and the old contents cut first,
  /// when they are still there).
  std::optional<Failure> flush();

 private:
  std::optional<Failure> putLongLine(std::string_view text);

  int fd_ = -1;
  bool pendingReplace_ = false;  // the old contents are not cut yet
  std::size_t count_ = 0;        // bytes in the block
  std::array<char, kBlock> buffer_{};
};

}  // namespace kavro
