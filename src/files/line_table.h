#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kavro {

/// Many text lines held at once, each followed by CR LF just as printLine
/// writes it, one after another in chunks of memory that never move: the
/// lines cost their bytes and a few more each, and a growing table never
/// needs its memory twice over for a copy. Lines are added only at the
/// end; slot 0 is the first line.
class LineTable {
 public:
  /// Bytes of memory a line takes besides its own: its line end and its
  /// place in the table.
  static constexpr std::size_t kBytesPerLine = 2 + sizeof(std::uint32_t);
  /// Room that room() promises: a line of the longest kind and its line end.
  static constexpr std::size_t kRoom = 32768;

  LineTable() = default;
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;
  LineTable(LineTable&&) = default;
  LineTable& operator=(LineTable&&) = default;

  std::size_t size() const { return lines_; }
  /// The line in that slot without its line end; empty past the last line.
  std::string_view operator[](std::size_t slot) const;

  /// Where the next line's bytes go: kRoom bytes, in one chunk.
  char* room() {
    if (chunks_.empty() || kChunkBytes - used_ < kRoom) newChunk();
    return chunks_.back().get() + used_;
  }
  /// The same for a line whose first kept bytes stand at the last room()
  /// and are not taken yet: a new chunk gets them too.
  char* room(std::size_t kept) {
    if (chunks_.empty() || kChunkBytes - used_ < kRoom) return roomInNewChunk(kept);
    return chunks_.back().get() + used_;
  }
  /// Takes the length bytes written at room() as the next line and gives
  /// it its line end.
  void take(std::size_t length) {
    char* line = chunks_.back().get() + used_;
    takeEnded(length);
    line[length] = '\r';
    line[length + 1] = '\n';
  }
  /// The same for a line written with its CR LF. Lines written at room()
  /// all at once, each with its CR LF, are taken one by one this way, with
  /// no room() call in between.
  void takeEnded(std::size_t length) {
    if (lines_ % kStartsPerBlock == 0) newStartsBlock();
    startBlocks_[lines_ / kStartsPerBlock][lines_ % kStartsPerBlock] =
        static_cast<std::uint32_t>(base_ + used_);
    ++lines_;
    used_ += length + 2;
  }
  /// Lines that take() at most this many at a time.
  static constexpr std::size_t kSlotsAtOnce = 256;
  /// The same for up to kSlotsAtOnce such lines at once, in two steps:
  /// freeSlots gives where their starts go (positions from nextStart() on),
  /// one after another; tookEnded then counts the lines and their bytes.
  std::uint32_t* freeSlots() {
    if (lines_ % kStartsPerBlock == 0) newStartsBlock();
    return &startBlocks_[lines_ / kStartsPerBlock][lines_ % kStartsPerBlock];
  }
  std::uint32_t nextStart() const { return static_cast<std::uint32_t>(base_ + used_); }
  void tookEnded(std::size_t count, std::size_t bytes) {
    const std::size_t into = lines_ % kStartsPerBlock;
    lines_ += count;
    used_ += bytes;
    if (into + count > kStartsPerBlock) moveSpilledSlots(into + count - kStartsPerBlock);
  }
  /// Copies a line in (at most kRoom - 2 bytes).
  void add(std::string_view line);

  /// Calls piece(data, size) for the bytes of slots first..last-1 with
  /// their line ends, in order: one piece for each chunk they lie in.
  template <typename Piece>
  void forEachPiece(std::size_t first, std::size_t last, Piece piece) const {
    if (first >= last) return;
    const std::uint64_t from = start(first);
    const std::uint64_t to = last < size() ? start(last) : base_ + used_;
    for (std::uint64_t at = from; at < to;) {
      const std::size_t chunk = at / kChunkBytes;
      const std::uint64_t chunkEnd =
          std::min<std::uint64_t>(to, chunk * kChunkBytes + usedIn(chunk));
      piece(chunks_[chunk].get() + at % kChunkBytes, static_cast<std::size_t>(chunkEnd - at));
      at = (chunk + 1) * kChunkBytes;
    }
  }

  /// Empties the table; keeps the first chunk for the next lines, gives
  /// the rest of the memory back.
  void clear() {
    if (chunks_.size() > 1 || startBlocks_.size() > 1) giveBack();
    used_ = 0;
    base_ = 0;
    lines_ = 0;
  }

 private:
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
  static constexpr std::size_t kStartsPerBlock = 65536;

  void newChunk();
  char* roomInNewChunk(std::size_t kept);
  void newStartsBlock();
  void moveSpilledSlots(std::size_t count);
  void giveBack();
  std::size_t usedIn(std::size_t chunk) const {
    return chunk + 1 == chunks_.size() ? used_ : chunkUsed_[chunk];
  }
  std::uint64_t start(std::size_t slot) const {
    return startBlocks_[slot / kStartsPerBlock][slot % kStartsPerBlock];
  }

  // A line's position is its chunk's number times kChunkBytes plus its
  // offset there. Chunks and the blocks of positions are added, never
  // moved, so that a growing table never holds its memory twice.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::size_t> chunkUsed_;  // of every chunk before the last
  std::size_t used_ = 0;                // of the last chunk
  std::uint64_t base_ = 0;              // position of the last chunk
  std::vector<std::unique_ptr<std::uint32_t[]>> startBlocks_;
  std::size_t lines_ = 0;
};

}  // namespace kavro
