#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/line_marks.h"
#include "files/line_table.h"
#include "platform/failure.h"

namespace kavro {

/// Longest line a read hands out; one byte more is "Illegal function call".
inline constexpr std::size_t kLongestLine = 32766;

/// The buffered input of one channel: its 512-byte block, where the bytes
/// that end or cut a line stand in it, and the line rules over it. Hands out
/// whole lines, one at a time or many into a table. Reads from a descriptor
/// it does not own.
class InputBuffer {
 public:
  static constexpr std::size_t kBlock = kMarkedBlock;  // each block is marked whole

  /// Reads fd from its current position on; nothing is buffered yet.
  void start(int fd);

  /// Whether a byte of data is left; once 0x1A or the physical end is met,
  /// never again.
  bool dataLeft(Site site) {
    if (endOfData_) return false;
    if ((index_ == count_ && !refill(site)) || buffer_[index_] == kEndOfData) {
      endOfData_ = true;
      return false;
    }
    return true;
  }

  /// The next line without its terminator, into line; none left is "Input
  /// past end of file".
  void readLine(std::string& line, Site site);

  /// Lines appended to lines up to and including the first one that begins
  /// with stop, by the rules of readLine. Each costs its bytes plus
  /// LineTable::kBytesPerLine of budget; a line past what is left is "Out
  /// of string space". On return budget holds what is left.
  void readLinesUntil(std::string_view stop, LineTable& lines, std::size_t& budget, Site site);

 private:
  static constexpr std::size_t kMarkWords = std::tuple_size_v<LineMarks>;
  enum class Taken;
  struct Walk;

  bool refill(Site site);
  std::size_t nextLineByte(std::size_t from) const;
  std::size_t readRest(char* out, std::size_t size, Site site);
  Walk walkWholeLines(const char* first, std::size_t part, std::string_view stop,
                      std::uint32_t origin, std::uint32_t* slots) const;
  Taken takeWholeLines(std::string_view stop, LineTable& lines, std::size_t& budget,
                       std::size_t& carried, Site site);

  int fd_ = -1;
  bool endOfData_ = false;  // set for good at 0x1A or the physical end
  std::size_t count_ = 0;   // bytes in the block
  std::size_t index_ = 0;   // next byte to hand out
  std::array<char, kBlock> buffer_{};
  // see markLineBytes; one more word with a mark past the block, where a
  // walk over the marks stops without counting words
  std::array<std::uint64_t, kMarkWords + 1> marks_{};
};

}  // namespace kavro
