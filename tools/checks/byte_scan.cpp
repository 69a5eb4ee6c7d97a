/*
 * Counts in one pass, block by block, the CR, LF and NUL bytes before a file's first 0x1A and the
 * bytes other than 0x1A after it, and keeps the last two bytes before that mark.
 */
#include "checks/byte_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::check {

ByteFacts scanBytes(const std::string& path) {
  ByteFacts facts;
  host::FileDescriptor file(host::openExistingFile(path, host::Access::Read));
  // A file that does not open gives the initial facts, and a failed read ends the scan like the
  // end of the file.
  if (!file.isOpen()) return facts;
  std::array<char, 1 << 16> block;
  for (;;) {
    long n = host::readBlock(file.get(), block.data(), block.size());
    if (n <= 0) break;
    facts.size += n;
    const char* begin = block.data();
    const char* end = begin + n;
    if (facts.endMark) {
      facts.bytesAfterEnd += std::count_if(begin, end, [](char c) { return c != '\x1A'; });
      continue;
    }
    // Up to the first 0x1A, counted without branches.
    const char* mark = static_cast<const char*>(std::memchr(begin, '\x1A', end - begin));
    const char* data = mark != nullptr ? mark : end;
    long long carriageReturns = 0, lineFeeds = 0, nulBytes = 0;
    for (const char* p = begin; p < data; ++p) {
      carriageReturns += *p == '\r';
      lineFeeds += *p == '\n';
      nulBytes += *p == '\0';
    }
    facts.carriageReturns += carriageReturns;
    facts.lineFeeds += lineFeeds;
    facts.nulBytes += nulBytes;
    if (data - begin >= 2) {
      facts.byteBeforeLast = data[-2];
      facts.lastByte = data[-1];
    } else if (data - begin == 1) {
      // With one byte of data the earlier last byte moves back, so a CR LF split between two
      // blocks is still seen as a pair.
      facts.byteBeforeLast = facts.lastByte;
      facts.lastByte = data[-1];
    }
    if (mark != nullptr) {
      facts.endMark = true;
      facts.bytesAfterEnd += std::count_if(mark, end, [](char c) { return c != '\x1A'; });
    }
  }
  return facts;
}

}  // namespace kavro::check
