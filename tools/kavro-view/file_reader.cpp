/*
 * Opens a file by name and gives out its bytes in two ways: next() reads on from the start, up to
 * 64 KiB a call, and tail() reads a stretch at the end by its offset. A failed open or read is
 * raised, never returned, so an empty view from next() can only mean that a read gave no bytes.
 */
#include "kavro-view/file_reader.h"

#include <algorithm>
#include <cerrno>

#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro::view {
namespace {

[[noreturn]] void raiseReadFailure() {
  raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno));
}

}  // namespace

FileReader::FileReader(std::string_view name) : block_(std::size_t{1} << 16, '\0') {
  host::NamedFile opened = host::openNamedFile(name, host::Access::Read);
  if (opened.failure) raiseFailure(*opened.failure);
  file_ = std::move(opened.file);
  size_ = host::fileSize(file_.get());
  if (size_ < 0) raiseReadFailure();
}

std::string FileReader::tail(long long bytes) {
  bytes = std::clamp(bytes, 0LL, size_);
  std::string tail(static_cast<std::size_t>(bytes), '\0');
  std::size_t got = 0;
  while (got < tail.size()) {
    const long n = host::readBlockAt(file_.get(), tail.data() + got, tail.size() - got,
                                     size_ - bytes + static_cast<long long>(got));
    if (n < 0) raiseReadFailure();
    // The file can have shrunk since its size was taken; the tail is then cut to what was read.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  tail.resize(got);
  return tail;
}

// The view points into block_, which the following call overwrites, so bytes needed for longer
// must be copied first.
std::string_view FileReader::next() {
  const long got = host::readBlock(file_.get(), block_.data(), block_.size());
  if (got < 0) raiseReadFailure();
  return std::string_view(block_).substr(0, static_cast<std::size_t>(got));
}

}  // namespace kavro::view
