#include "files/line_table.h"

#include <cstring>
#include <limits>
#include <new>

namespace kavro {

std::string_view LineTable::operator[](std::size_t slot) const {
  if (slot >= size()) return {};
  const std::uint64_t from = start(slot);
  const std::size_t chunk = from / kChunkBytes;
  std::uint64_t end = chunk * kChunkBytes + usedIn(chunk);
  if (slot + 1 < size() && start(slot + 1) < end) end = start(slot + 1);
  return {chunks_[chunk].get() + from % kChunkBytes, static_cast<std::size_t>(end - from - 2)};
}

void LineTable::add(std::string_view line) {
  char* at = room();
  std::memcpy(at, line.data(), line.size());
  take(line.size());
}

void LineTable::giveBack() {
  if (chunks_.size() > 1) {
    chunks_.resize(1);
    chunkUsed_.clear();
  }
  if (startBlocks_.size() > 1) startBlocks_.resize(1);
}

void LineTable::newChunk() {
  // Positions are 32 bits wide.
  if (chunks_.size() >= std::numeric_limits<std::uint32_t>::max() / kChunkBytes) {
    throw std::bad_alloc();
  }
  // Left unset: the pages of a chunk cost memory only once lines reach them.
  std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  chunks_.reserve(chunks_.size() + 1);
  chunkUsed_.reserve(chunks_.size());
  if (!chunks_.empty()) chunkUsed_.push_back(used_);
  chunks_.push_back(std::move(chunk));
  used_ = 0;
  base_ = (chunks_.size() - 1) * kChunkBytes;
}

char* LineTable::roomInNewChunk(std::size_t kept) {
  const char* old = chunks_.empty() ? nullptr : chunks_.back().get() + used_;
  newChunk();  // the old chunk stays where it is
  char* at = chunks_.back().get();
  if (kept > 0) std::memcpy(at, old, kept);
  return at;
}

void LineTable::newStartsBlock() {
  if (lines_ / kStartsPerBlock < startBlocks_.size()) return;  // kept by clear()
  // Room past the end for the slots of freeSlots' last lines.
  std::unique_ptr<std::uint32_t[]> block(new std::uint32_t[kStartsPerBlock + kSlotsAtOnce]);
  startBlocks_.push_back(std::move(block));
}

// The last count slots went past their block's end: they belong at the
// start of the next.
void LineTable::moveSpilledSlots(std::size_t count) {
  const std::size_t next = lines_ / kStartsPerBlock;
  if (next >= startBlocks_.size()) {
    startBlocks_.push_back(
        std::unique_ptr<std::uint32_t[]>(new std::uint32_t[kStartsPerBlock + kSlotsAtOnce]));
  }
  std::memcpy(startBlocks_[next].get(), startBlocks_[next - 1].get() + kStartsPerBlock,
              count * sizeof(std::uint32_t));
}

}  // namespace kavro
