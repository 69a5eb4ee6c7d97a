#include "files/channel_table.h"

#include <cstring>

#include "files/text_channel.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro::channels {

std::array<Channel, kChannels + 1> table;

Channel& openChannel(int channel, Site site) {
  if (channel < 1 || channel > kChannels || !table[channel].open) {
    raiseFailure(Failure::BadFileNameOrNumber, site);
  }
  return table[channel];
}

Channel& inputChannel(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::InputPastEndOfFile, site);
  return c;
}

namespace {

void setMarks(Channel& c, const LineMarks& marks) {
  std::copy(marks.begin(), marks.end(), c.marks.begin());
  c.marks[kMarkWords] = 1;
}

// Found once per block, so that each line costs a bit search rather than a
// scan.
void markBlock(Channel& c) { setMarks(c, markLineBytes(c.buffer.data(), c.count)); }

}  // namespace

bool refill(Channel& c, Site site) {
  long got = host::readBlock(c.file.get(), c.buffer.data(), kBlock);
  if (got < 0) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  c.index = 0;
  c.count = static_cast<std::size_t>(got);
  markBlock(c);
  return got > 0;
}

std::size_t readRest(Channel& c, char* out, std::size_t size, Site site) {
  auto store = [&](const char* data, std::size_t count) {
    if (size + count > kLongestLine) raiseFailure(Failure::IllegalFunctionCall, site);
    std::memcpy(out + size, data, count);
    size += count;
  };
  bool afterLf = false;  // a CR right after LF bytes is kept and ends nothing
  for (;;) {
    if (c.index == c.count && !refill(c, site)) {
      c.endOfData = true;
      return size;
    }
    const char* begin = c.buffer.data() + c.index;
    const std::size_t next = nextLineByte(c, c.index);
    const char* stop = c.buffer.data() + next;
    if (next != c.index) {
      store(begin, next - c.index);
      afterLf = false;
      c.index = next;
    }
    if (next == c.count) continue;
    switch (*stop) {
      case kCr:
        if (afterLf) {
          store(stop, 1);
          afterLf = false;
          ++c.index;
          break;
        }
        ++c.index;
        if ((c.index < c.count || refill(c, site)) && c.buffer[c.index] == kLf) ++c.index;
        return size;
      case kLf:
        store(stop, 1);
        afterLf = true;
        ++c.index;
        break;
      case kNul:
        ++c.index;
        break;
      default:  // 0x1A: the data end here, and it stays unread
        c.endOfData = true;
        return size;
    }
  }
}

}  // namespace kavro::channels
