#include "files/input_buffer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {

void InputBuffer::start(int fd) {
  fd_ = fd;
  endOfData_ = false;
  count_ = 0;
  index_ = 0;
}

// The next block, marked once for the whole of it, so that each line costs a
// bit search rather than a scan. False at the physical end of the file.
bool InputBuffer::refill(Site site) {
  long got = host::readBlock(fd_, buffer_.data(), kBlock);
  if (got < 0) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  index_ = 0;
  count_ = static_cast<std::size_t>(got);
  const LineMarks marks = markLineBytes(buffer_.data(), count_);
  std::copy(marks.begin(), marks.end(), marks_.begin());
  marks_[kMarkWords] = 1;
  return got > 0;
}

// The index of the next marked byte from `from` on, or the data's end.
inline std::size_t InputBuffer::nextLineByte(std::size_t from) const {
  std::size_t w = from / 64;
  if (w >= kMarkWords) return count_;
  std::uint64_t bits = marks_[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) bits = marks_[++w];  // the mark past the block stops it
  return std::min(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)), count_);
}

// The bytes of one line into out, which has room for kLongestLine bytes and
// holds the first size of them already, from blocks before; the first byte
// is known to be there. Gives the line's length.
std::size_t InputBuffer::readRest(char* out, std::size_t size, Site site) {
  auto store = [&](const char* data, std::size_t count) {
    if (size + count > kLongestLine) raiseFailure(Failure::IllegalFunctionCall, site);
    std::memcpy(out + size, data, count);
    size += count;
  };
  bool afterLf = false;  // a CR right after LF bytes is kept and ends nothing
  for (;;) {
    if (index_ == count_ && !refill(site)) {
      endOfData_ = true;
      return size;
    }
    const std::size_t next = nextLineByte(index_);
    if (next != index_) {
      store(buffer_.data() + index_, next - index_);
      afterLf = false;
      index_ = next;
    }
    if (next == count_) continue;
    const char* stop = buffer_.data() + next;
    switch (*stop) {
      case kCr:
        if (afterLf) {
          store(stop, 1);
          afterLf = false;
          ++index_;
          break;
        }
        ++index_;
        if ((index_ < count_ || refill(site)) && buffer_[index_] == kLf) ++index_;
        return size;
      case kLf:
        store(stop, 1);
        afterLf = true;
        ++index_;
        break;
      case kNul:
        ++index_;
        break;
      default:  // 0x1A: the data end here, and it stays unread
        endOfData_ = true;
        return size;
    }
  }
}

void InputBuffer::readLine(std::string& line, Site site) {
  line.clear();
  if (!dataLeft(site)) raiseFailure(Failure::InputPastEndOfFile, site);
  try {
    // Nearly every line lies whole in the block and ends there in CR LF.
    const std::size_t next = nextLineByte(index_);
    if (next + 1 < count_ && buffer_[next] == kCr && buffer_[next + 1] == kLf) {
      line.assign(buffer_.data() + index_, next - index_);
      index_ = next + 2;
      return;
    }
    static char scratch[kLongestLine];
    const std::size_t size = readRest(scratch, 0, site);
    line.assign(scratch, size);
  } catch (const std::bad_alloc&) {
    // The system's memory, not the record's own limit, has run out.
    raiseFailure(Failure::OutOfMemory, site);
  }
}

// ---- Many lines into a table at once.

namespace {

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
  for (std::size_t i = 0; i < InputBuffer::kBlock; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#else
  std::memcpy(to, from, InputBuffer::kBlock);
#endif
}

}  // namespace

// What takeWholeLines stopped at.
enum class InputBuffer::Taken {
  Stop,      // the line that begins with stop is taken
  BlockEnd,  // the block is used up; carried holds the line running on
  Rare,      // a line with a rare byte, or whose CR ends the block, starts at the read index
};

// Where walkWholeLines stopped: the slot after the last line's, the
// position after its line end, and why.
struct InputBuffer::Walk {
  std::uint32_t* slot;
  std::uint32_t position;
  Taken result;
};

// The lines from the read index on that end in CR LF within the block, each
// given its slot from slots on: they stand in the table from first on, from
// position origin. Each line costs its slot and a look at its first byte,
// which settles the stop for nearly every line; positions are kept as the
// slots hold them, so that the loop keeps to registers.
[[gnu::always_inline]] inline InputBuffer::Walk InputBuffer::walkWholeLines(
    const char* first, std::size_t part, std::string_view stop, std::uint32_t origin,
    std::uint32_t* slots) const {
  const char* block = buffer_.data();
  const std::size_t count = count_;
  const std::size_t from = index_;
  // Block byte i stands at position i + shift.
  const auto shift = static_cast<std::uint32_t>(origin + part - from);
  Walk walk{slots, origin, Taken::BlockEnd};
  const auto stopHead = static_cast<unsigned char>(stop[0]);
  auto head = static_cast<unsigned char>(part > 0 ? first[0] : block[from]);
  std::size_t w = from / 64;
  std::uint64_t bits = marks_[w] & (~std::uint64_t{0} << (from % 64));
  for (;;) {
    while (bits == 0) bits = marks_[++w];  // the mark past the block stops it
    const std::size_t end = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    if (end + 1 >= count) {
      if (end < count) walk.result = Taken::Rare;  // a CR, or a rare byte, ends the block
      return walk;
    }
    if (block[end] != kCr || block[end + 1] != kLf) {
      walk.result = Taken::Rare;
      return walk;
    }
    *walk.slot++ = walk.position;
    const std::uint32_t next = static_cast<std::uint32_t>(end) + 2 + shift;
    if (head == stopHead &&
        beginsWith(first + (walk.position - origin), next - 2 - walk.position, stop)) {
      walk.position = next;
      walk.result = Taken::Stop;
      return walk;
    }
    walk.position = next;
    // Looked at only where a line starts there.
    head = static_cast<unsigned char>(block[std::min(end + 2, kBlock - 1)]);
    bits &= bits - 1;                        // the CR
    if (end % 64 == 63) bits = marks_[++w];  // end + 1 < count, so w stays in the block
    bits &= bits - 1;                        // the LF
  }
}

// Takes the lines from the read index on that end in CR LF within the
// block. They stand in the block just as the table keeps them, line ends
// and all, so the block goes into the table in one copy and each line costs
// only its bookkeeping. The first carried bytes of the first line are in
// the table already, from the blocks before. Inline in its one caller, as
// the loop that takes a block's lines is the hot one.
[[gnu::always_inline]] inline InputBuffer::Taken InputBuffer::takeWholeLines(
    std::string_view stop, LineTable& lines, std::size_t& budget, std::size_t& carried, Site site) {
  const std::size_t from = index_;
  const std::size_t part = carried;
  char* first = lines.room(part);
  // From a block's start, as a line running on starts it, the copy is of
  // fixed size: the bytes past the data land past the lines, unused.
  if (from == 0) {
    copyBlock(first + part, buffer_.data());
  } else {
    std::memcpy(first + part, buffer_.data() + from, count_ - from);
  }
  const std::uint32_t origin = lines.nextStart();
  std::uint32_t* const slots = lines.freeSlots();  // for a block's lines, at most kSlotsAtOnce
  static_assert(kBlock / 2 <= LineTable::kSlotsAtOnce);
  const Walk walk = walkWholeLines(first, part, stop, origin, slots);
  const auto n = static_cast<std::size_t>(walk.slot - slots);
  const std::size_t bytes = walk.position - origin;  // with the CR LFs

  // Charged all at once: the cost only grows line by line, and nothing
  // else can fail before the next charge.
  const std::size_t cost = bytes + n * (LineTable::kBytesPerLine - 2);
  if (cost > budget) raiseFailure(Failure::OutOfStringSpace, site);
  budget -= cost;
  lines.tookEnded(n, bytes);
  if (walk.result == Taken::BlockEnd) {
    carried = count_ + part - from - bytes;
    index_ = count_;
  } else {
    carried = n == 0 ? part : 0;
    index_ = n == 0 ? from : bytes + from - part;
  }
  return walk.result;
}

void InputBuffer::readLinesUntil(std::string_view stop, LineTable& lines, std::size_t& budget,
                                 Site site) {
  try {
    std::size_t carried = 0;  // of the line at the table's room, from the blocks before
    for (;;) {
      if (carried == 0 && !dataLeft(site)) raiseFailure(Failure::InputPastEndOfFile, site);
      // Every line begins with an empty stop: the first one, taken below, ends it.
      const Taken taken =
          stop.empty() ? Taken::Rare : takeWholeLines(stop, lines, budget, carried, site);
      if (taken == Taken::Stop) return;
      if (taken == Taken::BlockEnd && carried == 0) continue;
      char* line = lines.room(carried);
      std::size_t size = carried;
      if (taken == Taken::BlockEnd && carried + kBlock + 2 <= LineTable::kRoom) {
        // The line goes on in the next block, which the copy there has room for.
        if (refill(site)) continue;
        endOfData_ = true;  // the physical end ends it
      } else {
        // A rare byte, a CR at the block's end, or a line near the longest.
        if (carried == 0 && !dataLeft(site)) raiseFailure(Failure::InputPastEndOfFile, site);
        size = readRest(line, carried, site);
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

}  // namespace kavro
