#include "files/text_channel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/line_marks.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {
namespace {

constexpr int kChannels = 255;
constexpr std::size_t kBlock = kMarkedBlock;  // each block is marked whole
constexpr std::size_t kAppendScan = 128;
constexpr std::size_t kMarkWords = std::tuple_size_v<LineMarks>;

enum class Direction { Input, Output, Append };

struct Channel {
  bool open = false;
  int fd = -1;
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

std::array<Channel, kChannels + 1> table;  // entry 0 is never used

Channel& openChannel(int channel, Site site) {
  if (channel < 1 || channel > kChannels || !table[channel].open) {
    raiseFailure(Failure::BadFileNameOrNumber, site);
  }
  return table[channel];
}

void release(Channel& c) {
  c.open = false;
  c.fd = -1;
  c.name.clear();
  c.count = 0;
  c.index = 0;
  c.endOfData = false;
  c.pendingReplace = false;
}

// Writes the buffer in one piece; the first write of an output channel cuts
// the old contents first.
std::optional<Failure> writeBuffer(Channel& c) {
  if (c.pendingReplace) {
    if (!host::cutToEmpty(c.fd)) return host::failureForErrno(host::Operation::ReadWrite, errno);
    c.pendingReplace = false;
  }
  if (c.count == 0) return std::nullopt;
  long written = host::writeBlock(c.fd, c.buffer.data(), c.count);
  if (written < 0) return host::failureForErrno(host::Operation::ReadWrite, errno);
  if (static_cast<std::size_t>(written) < c.count) {
    // What did reach the file leaves the buffer: a later try writes the
    // rest after it, never those bytes a second time.
    std::memmove(c.buffer.data(), c.buffer.data() + written,
                 c.count - static_cast<std::size_t>(written));
    c.count -= static_cast<std::size_t>(written);
    return Failure::DiskFull;
  }
  c.count = 0;
  return std::nullopt;
}

// Never raises: the failure path closes through here too.
std::optional<Failure> closeChannel(Channel& c) {
  std::optional<Failure> failure;
  if (c.direction != Direction::Input) failure = writeBuffer(c);
  if (!host::closeFile(c.fd) && !failure)
    failure = host::failureForErrno(host::Operation::ReadWrite, errno);
  release(c);
  return failure;
}

// A full buffer leaves at once; a file that cannot take it is closed before
// the failure is raised.
void writeFullBuffer(Channel& c, Site site) {
  if (std::optional<Failure> failure = writeBuffer(c)) {
    closeChannel(c);
    raiseFailure(*failure, site);
  }
}

void put(Channel& c, const char* data, std::size_t size, Site site) {
  while (size > 0) {
    std::size_t part = std::min(size, kBlock - c.count);
    std::memcpy(c.buffer.data() + c.count, data, part);
    c.count += part;
    data += part;
    size -= part;
    if (c.count == kBlock) writeFullBuffer(c, site);
  }
}

// A line that fills the buffer. Kept out of printLine, so that the usual
// line there costs a copy and little else.
[[gnu::noinline]] void putLine(Channel& c, std::string_view text, Site site) {
  put(c, text.data(), text.size(), site);
  constexpr char kLineEnd[] = {kCr, kLf};
  put(c, kLineEnd, sizeof kLineEnd, site);
}

void markBlock(Channel& c);

// False at the physical end of the file.
bool refill(Channel& c, Site site) {
  long got = host::readBlock(c.fd, c.buffer.data(), kBlock);
  if (got < 0) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  c.index = 0;
  c.count = static_cast<std::size_t>(got);
  markBlock(c);
  return got > 0;
}

// Whether a byte of data is left; sets the end-of-data flag where not.
bool dataLeft(Channel& c, Site site) {
  if (c.endOfData) return false;
  if ((c.index == c.count && !refill(c, site)) || c.buffer[c.index] == kEndOfData) {
    c.endOfData = true;
    return false;
  }
  return true;
}

void setMarks(Channel& c, const LineMarks& marks) {
  std::copy(marks.begin(), marks.end(), c.marks.begin());
  c.marks[kMarkWords] = 1;
}

// Found once per block, so that each line costs a bit search rather than a
// scan.
void markBlock(Channel& c) { setMarks(c, markLineBytes(c.buffer.data(), c.count)); }

// The index of the next marked byte from `from` on, or the data's end.
std::size_t nextLineByte(const Channel& c, std::size_t from) {
  std::size_t w = from / 64;
  if (w >= kMarkWords) return c.count;
  std::uint64_t bits = c.marks[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) bits = c.marks[++w];  // the mark past the block stops it
  return std::min(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)), c.count);
}

void openFile(std::string_view name, int channel, Direction direction, Site site) {
  if (channel < 1 || channel > kChannels) raiseFailure(Failure::BadFileNameOrNumber, site);
  if (table[channel].open) raiseFailure(Failure::FileAlreadyOpen, site);
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);

  std::string resolved = host::resolvedName(name);
  for (const Channel& other : table) {
    if (other.open && other.name == resolved &&
        (direction != Direction::Input || other.direction != Direction::Input)) {
      raiseFailure(Failure::FileAlreadyOpen, site);
    }
  }

  const host::Access access = direction == Direction::Input    ? host::Access::Read
                              : direction == Direction::Output ? host::Access::Write
                                                               : host::Access::ReadWrite;
  host::NamedFile file = host::openNamedFile(name, access);
  if (file.failure) raiseFailure(*file.failure, site);

  Channel& c = table[channel];
  c.fd = file.fd;
  c.direction = direction;
  c.name = std::move(resolved);
  c.pendingReplace =
      file.existed && direction == Direction::Output;  // the rest is as release() left it
  c.open = true;
}

// Appending starts at the first 0x1A of the last 128 bytes, else at the end.
void placeAppendPosition(Channel& c, Site site) {
  auto fail = [&]() {
    Failure failure = host::failureForErrno(host::Operation::ReadWrite, errno);
    closeChannel(c);
    raiseFailure(failure, site);
  };
  long long size = host::fileSize(c.fd);
  if (size < 0) fail();
  long long position = size;
  if (size > 0) {
    long long tail = std::min<long long>(size, kAppendScan);
    long got =
        host::readBlockAt(c.fd, c.buffer.data(), static_cast<std::size_t>(tail), size - tail);
    if (got < 0) fail();
    const void* mark = std::memchr(c.buffer.data(), kEndOfData, static_cast<std::size_t>(got));
    if (mark != nullptr)
      position = size - tail + (static_cast<const char*>(mark) - c.buffer.data());
  }
  if (!host::seekTo(c.fd, position)) fail();
}

// The bytes of one line into out, which has room for kLongestLine bytes
// and holds the first size of them already, from blocks before; the first
// byte is known to be there. Gives the line's length.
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

// The length of the line at the read index when it lies whole in the block
// and ends there in CR LF, as nearly every line does.
std::optional<std::size_t> wholeLine(const Channel& c) {
  const std::size_t next = nextLineByte(c, c.index);
  if (next + 1 < c.count && c.buffer[next] == kCr && c.buffer[next + 1] == kLf) {
    return next - c.index;
  }
  return std::nullopt;
}

// line is followed by its line end, so its first byte can be looked at even
// when it is empty: that byte settles it for nearly every line.
bool beginsWith(const char* line, std::size_t size, std::string_view stop) {
  if (stop.empty()) return true;
  return line[0] == stop[0] && size >= stop.size() &&
         std::memcmp(line, stop.data(), stop.size()) == 0;
}

void charge(std::size_t size, std::size_t& budget, Site site) {
  const std::size_t cost = size + LineTable::kBytesPerLine;
  if (cost > budget) raiseFailure(Failure::OutOfStringSpace, site);
  budget -= cost;
}

// One block, in moves the compiler keeps inline (a plain memcpy of this
// size becomes a string move, slow to start).
void copyBlock(char* to, const char* from) {
#if defined(__SSE2__)
#pragma GCC unroll 32
  for (std::size_t i = 0; i < kBlock; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#else
  std::memcpy(to, from, kBlock);
#endif
}

// What takeWholeLines stopped at.
enum class Taken {
  Stop,      // the line that begins with stop is taken
  BlockEnd,  // the block is used up; carried holds the line running on
  Rare,      // a line with a rare byte, or whose CR ends the block, starts at the read index
};

// Takes the lines from the read index on that end in CR LF within the
// block. They stand in the block just as the table keeps them, line ends
// and all, so the block goes into the table in one copy and each line costs
// only its bookkeeping. The first carried bytes of the first line are in
// the table already, from the blocks before.
Taken takeWholeLines(Channel& c, std::string_view stop, LineTable& lines, std::size_t& budget,
                     std::size_t& carried, Site site) {
  const char* block = c.buffer.data();
  const std::size_t count = c.count;
  const std::size_t from = c.index;
  const std::size_t part = carried;
  char* first = lines.room(part);
  // From a block's start, as a line running on starts it, the copy is of
  // fixed size: the bytes past the data land past the lines, unused.
  if (from == 0) {
    copyBlock(first + part, block);
  } else {
    std::memcpy(first + part, block + from, count - from);
  }
  // Where block byte i stands in the table, counted from first.
  const auto inTable = [&](std::size_t i) { return i + part - from; };

  // Each line costs its slot and a look at its first byte, which settles
  // the stop for nearly every line; positions are kept as the slots hold
  // them, so that the loop keeps to registers.
  const std::uint32_t origin = lines.nextStart();
  std::uint32_t* const slots = lines.freeSlots();  // for a block's lines, at most kSlotsAtOnce
  static_assert(kBlock / 2 <= LineTable::kSlotsAtOnce);
  std::uint32_t* slot = slots;
  // Block byte i stands at position i + shift, and at i + part - from in the table.
  const auto shift = static_cast<std::uint32_t>(origin + part - from);
  std::uint32_t position = origin;  // the line's start
  const auto stopHead = static_cast<unsigned char>(stop[0]);
  auto head = static_cast<unsigned char>(part > 0 ? first[0] : block[from]);
  std::size_t w = from / 64;
  std::uint64_t bits = c.marks[w] & (~std::uint64_t{0} << (from % 64));
  Taken result = Taken::BlockEnd;
  for (;;) {
    while (bits == 0) bits = c.marks[++w];  // the mark past the block stops it
    const std::size_t end = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    if (end + 1 >= count) {
      if (end < count) result = Taken::Rare;  // a CR, or a rare byte, ends the block
      break;
    }
    if (block[end] != kCr || block[end + 1] != kLf) {
      result = Taken::Rare;
      break;
    }
    *slot++ = position;
    const std::uint32_t next = static_cast<std::uint32_t>(end) + 2 + shift;
    if (head == stopHead) {
      const std::size_t at = position - origin;
      if (beginsWith(first + at, next - 2 - position, stop)) {
        position = next;
        result = Taken::Stop;
        break;
      }
    }
    position = next;
    // Looked at only where a line starts there.
    head = static_cast<unsigned char>(block[std::min(end + 2, kBlock - 1)]);
    bits &= bits - 1;                         // the CR
    if (end % 64 == 63) bits = c.marks[++w];  // end + 1 < count, so w stays in the block
    bits &= bits - 1;                         // the LF
  }
  const auto n = static_cast<std::size_t>(slot - slots);
  const std::size_t at = position - origin;

  // Charged all at once: the cost only grows line by line, and nothing
  // else can fail before the next charge.
  const std::size_t bytes = at;
  const std::size_t cost = bytes + n * (LineTable::kBytesPerLine - 2);  // bytes has the CR LFs
  if (cost > budget) raiseFailure(Failure::OutOfStringSpace, site);
  budget -= cost;
  lines.tookEnded(n, bytes);
  if (result == Taken::BlockEnd) {
    carried = inTable(count) - bytes;
    c.index = count;
  } else {
    carried = n == 0 ? part : 0;
    c.index = n == 0 ? from : at + from - part;
  }
  return result;
}

Channel& inputChannel(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::InputPastEndOfFile, site);
  return c;
}

}  // namespace

void openInput(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Input, site);
}

void openOutput(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Output, site);
}

void openAppend(std::string_view name, int channel, Site site) {
  openFile(name, channel, Direction::Append, site);
  placeAppendPosition(table[channel], site);
}

std::string readLine(int channel, Site site) {
  std::string line;
  readLineInto(channel, line, site);
  return line;
}

void readLineInto(int channel, std::string& line, Site site) {
  Channel& c = inputChannel(channel, site);
  line.clear();
  if (!dataLeft(c, site)) raiseFailure(Failure::InputPastEndOfFile, site);

  try {
    if (std::optional<std::size_t> size = wholeLine(c)) {
      line.assign(c.buffer.data() + c.index, *size);
      c.index += *size + 2;
      return;
    }
    static char scratch[kLongestLine];
    const std::size_t size = readRest(c, scratch, 0, site);
    line.assign(scratch, size);
  } catch (const std::bad_alloc&) {
    // The system's memory, not the record's own limit, has run out.
    raiseFailure(Failure::OutOfMemory, site);
  }
}

void readLinesUntil(int channel, std::string_view stop, LineTable& lines, std::size_t& budget,
                    Site site) {
  Channel& c = inputChannel(channel, site);
  try {
    std::size_t carried = 0;  // of the line at the table's room, from the blocks before
    for (;;) {
      if (carried == 0 && !dataLeft(c, site)) raiseFailure(Failure::InputPastEndOfFile, site);
      // Every line begins with an empty stop: the first one, taken below, ends it.
      const Taken taken =
          stop.empty() ? Taken::Rare : takeWholeLines(c, stop, lines, budget, carried, site);
      if (taken == Taken::Stop) return;
      if (taken == Taken::BlockEnd && carried == 0) continue;
      char* line = lines.room(carried);
      std::size_t size = carried;
      if (taken == Taken::BlockEnd && carried + kBlock + 2 <= LineTable::kRoom) {
        // The line goes on in the next block, which the copy there has room for.
        if (refill(c, site)) continue;
        c.endOfData = true;  // the physical end ends it
      } else {
        // A rare byte, a CR at the block's end, or a line near the longest.
        if (carried == 0 && !dataLeft(c, site)) raiseFailure(Failure::InputPastEndOfFile, site);
        size = readRest(c, line, carried, site);
      }
      carried = 0;
      charge(size, budget, site);
      lines.take(size);
      if (beginsWith(line, size, stop)) return;
    }
  } catch (const std::bad_alloc&) {
    // The system's memory, not the record's own limit, has run out.
    raiseFailure(Failure::OutOfMemory, site);
  }
}

bool atEnd(int channel, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction != Direction::Input) raiseFailure(Failure::BadFileMode, site);
  return !dataLeft(c, site);
}

void printLine(int channel, std::string_view text, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  if (c.count + text.size() + 2 < kBlock) {
    std::memcpy(c.buffer.data() + c.count, text.data(), text.size());
    c.count += text.size();
    c.buffer[c.count++] = kCr;
    c.buffer[c.count++] = kLf;
    return;
  }
  putLine(c, text, site);
}

char* placeLine(int channel, std::size_t size, Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  if (c.count + size + 2 >= kBlock) return nullptr;
  char* at = c.buffer.data() + c.count;
  c.count += size;
  c.buffer[c.count++] = kCr;
  c.buffer[c.count++] = kLf;
  return at;
}

void printLines(int channel, const LineTable& lines, std::size_t first, std::size_t last,
                Site site) {
  Channel& c = openChannel(channel, site);
  if (c.direction == Direction::Input) raiseFailure(Failure::BadFileMode, site);
  lines.forEachPiece(first, last,
                     [&](const char* data, std::size_t size) { put(c, data, size, site); });
}

bool isOpenOnChannel(std::string_view name) {
  std::string resolved = host::resolvedName(name);
  return std::any_of(table.begin(), table.end(),
                     [&](const Channel& c) { return c.open && c.name == resolved; });
}

namespace {

// Every channel is closed, whatever one of them meets; the first failure is
// the one to tell.
std::optional<Failure> closeEveryChannel() {
  std::optional<Failure> first;
  for (Channel& c : table) {
    if (!c.open) continue;
    std::optional<Failure> failure = closeChannel(c);
    if (failure && !first) first = failure;
  }
  return first;
}

}  // namespace

void closeAll(Site site) {
  if (std::optional<Failure> failure = closeEveryChannel()) raiseFailure(*failure, site);
}

bool closeAllQuietly() { return !closeEveryChannel(); }

}  // namespace kavro
