#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/line_marks.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"

// The channels behind text_channel.h and bulk_line_reader.h: each channel's
// file, its buffer and, for input, the line rules over its block. Only the
// files folder's own sources use it.

namespace kavro::channels {

inline constexpr int kChannels = 255;
inline constexpr std::size_t kBlock = kMarkedBlock;  // each block is marked whole
inline constexpr std::size_t kMarkWords = std::tuple_size_v<LineMarks>;

enum class Direction { Input, Output, Append };

struct Channel {
  bool open = false;
  host::FileDescriptor file;
  std::string name;  // resolved, for the "File already open" comparison
  Direction direction = Direction::Input;
  bool endOfData = false;       // input: set for good at 0x1A or the physical end
  bool pendingReplace = false;  // output: the old contents are not cut yet
  std::size_t count = 0;        // bytes in the buffer
  std::size_t index = 0;        // input: next byte to hand out
  std::array<char, kBlock> buffer{};
  // input: see markLineBytes; one more word with a mark past the block,
  // where a walk over the marks stops without counting words
  std::array<std::uint64_t, kMarkWords + 1> marks{};
};

/// Entry 0 is never used.
extern std::array<Channel, kChannels + 1> table;

/// The open channel of that number, else "Bad file name or number".
Channel& openChannel(int channel, Site site);
/// The same for reading: an output channel is "Input past end of file".
Channel& inputChannel(int channel, Site site);

/// The next block into the buffer, marked; false at the physical end of the
/// file.
bool refill(Channel& c, Site site);

/// Whether a byte of data is left; sets the end-of-data flag where not.
inline bool dataLeft(Channel& c, Site site) {
  if (c.endOfData) return false;
  if ((c.index == c.count && !refill(c, site)) || c.buffer[c.index] == kEndOfData) {
    c.endOfData = true;
    return false;
  }
  return true;
}

/// The index of the next marked byte from `from` on, or the data's end.
inline std::size_t nextLineByte(const Channel& c, std::size_t from) {
  std::size_t w = from / 64;
  if (w >= kMarkWords) return c.count;
  std::uint64_t bits = c.marks[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) bits = c.marks[++w];  // the mark past the block stops it
  return std::min(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)), c.count);
}

/// The bytes of one line into out, which has room for kLongestLine bytes
/// and holds the first size of them already, from blocks before; the first
/// byte is known to be there. Gives the line's length.
std::size_t readRest(Channel& c, char* out, std::size_t size, Site site);

}  // namespace kavro::channels
