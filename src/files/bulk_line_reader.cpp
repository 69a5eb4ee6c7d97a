#include "files/bulk_line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/channel_table.h"

namespace kavro {
namespace {

using channels::Channel;
using channels::kBlock;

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

}  // namespace

void readLinesUntil(int channel, std::string_view stop, LineTable& lines, std::size_t& budget,
                    Site site) {
  Channel& c = channels::inputChannel(channel, site);
  try {
    std::size_t carried = 0;  // of the line at the table's room, from the blocks before
    for (;;) {
      if (carried == 0 && !channels::dataLeft(c, site))
        raiseFailure(Failure::InputPastEndOfFile, site);
      // Every line begins with an empty stop: the first one, taken below, ends it.
      const Taken taken =
          stop.empty() ? Taken::Rare : takeWholeLines(c, stop, lines, budget, carried, site);
      if (taken == Taken::Stop) return;
      if (taken == Taken::BlockEnd && carried == 0) continue;
      char* line = lines.room(carried);
      std::size_t size = carried;
      if (taken == Taken::BlockEnd && carried + kBlock + 2 <= LineTable::kRoom) {
        // The line goes on in the next block, which the copy there has room for.
        if (channels::refill(c, site)) continue;
        c.endOfData = true;  // the physical end ends it
      } else {
        // A rare byte, a CR at the block's end, or a line near the longest.
        if (carried == 0 && !channels::dataLeft(c, site))
          raiseFailure(Failure::InputPastEndOfFile, site);
        size = channels::readRest(c, line, carried, site);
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
