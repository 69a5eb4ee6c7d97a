#pragma once

#include <string>

namespace kavro::check {

/// What the channels hide: bytes they drop, and where a 0x1A stops them.
struct ByteFacts {
  long long size = 0;
  long long carriageReturns = 0;
  long long lineFeeds = 0;
  long long nulBytes = 0;
  long long bytesAfterEnd = 0;  ///< after the first 0x1A, other than more 0x1A bytes
  bool endMark = false;         ///< a 0x1A is in the file
  char lastByte = 0;            ///< the last before the first 0x1A
  char byteBeforeLast = 0;
};

/// The facts of the file at that path, read in blocks; all zero for a file
/// that cannot be read.
ByteFacts scanBytes(const std::string& path);

}  // namespace kavro::check
