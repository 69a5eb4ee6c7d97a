#include "files/output_buffer.h"

#include <algorithm>
#include <cerrno>

#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {

void OutputBuffer::start(int fd, bool replace) {
  fd_ = fd;
  pendingReplace_ = replace;
  count_ = 0;
}

std::optional<Failure> OutputBuffer::flush() {
  if (pendingReplace_) {
    if (!host::cutToEmpty(fd_)) return host::failureForErrno(host::Operation::ReadWrite, errno);
    pendingReplace_ = false;
  }
  if (count_ == 0) return std::nullopt;
  long written = host::writeBlock(fd_, buffer_.data(), count_);
  if (written < 0) return host::failureForErrno(host::Operation::ReadWrite, errno);
  if (static_cast<std::size_t>(written) < count_) {
    // What did reach the file leaves the block: a later try writes the rest
    // after it, never those bytes a second time.
    std::memmove(buffer_.data(), buffer_.data() + written,
                 count_ - static_cast<std::size_t>(written));
    count_ -= static_cast<std::size_t>(written);
    return Failure::DiskFull;
  }
  count_ = 0;
  return std::nullopt;
}

std::optional<Failure> OutputBuffer::put(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t part = std::min(size, kBlock - count_);
    std::memcpy(buffer_.data() + count_, data, part);
    count_ += part;
    data += part;
    size -= part;
    if (count_ == kBlock) {
      if (std::optional<Failure> failure = flush()) return failure;
    }
  }
  return std::nullopt;
}

// A line that fills the block. Kept out of putLine, so that the usual line
// there costs a copy and little else.
[[gnu::noinline]] std::optional<Failure> OutputBuffer::putLongLine(std::string_view text) {
  if (std::optional<Failure> failure = put(text.data(), text.size())) return failure;
  constexpr char kLineEnd[] = {kCr, kLf};
  return put(kLineEnd, sizeof kLineEnd);
}

}  // namespace kavro
