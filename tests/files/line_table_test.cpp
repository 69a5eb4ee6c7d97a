#include "files/line_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro {
namespace {

// Lines of every size up to the longest, so that they fill chunk after
// chunk and the pieces of a range meet chunk ends anywhere.
std::vector<std::string> manyLines() {
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (std::size_t i = 0; bytes < (std::size_t{9} << 20); ++i) {
    const std::size_t size = i % 7 == 0 ? LineTable::kRoom - 2 : (i * 7919) % 3000;
    lines.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    bytes += size + 2;
  }
  return lines;
}

std::string printed(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
  std::string bytes;
  for (std::size_t i = first; i < last; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

std::string pieces(const LineTable& table, std::size_t first, std::size_t last) {
  std::string bytes;
  table.forEachPiece(first, last,
                     [&](const char* data, std::size_t size) { bytes.append(data, size); });
  return bytes;
}

TEST(LineTable, LinesAcrossChunksReadBackWhole) {
  const std::vector<std::string> lines = manyLines();
  LineTable table;
  for (int pass = 0; pass < 2; ++pass) {  // the second after clear()
    SCOPED_TRACE(pass);
    for (const std::string& line : lines) table.add(line);
    ASSERT_EQ(table.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(table[i], lines[i]) << i;
    EXPECT_EQ(table[lines.size()], "");
    EXPECT_EQ(pieces(table, 0, lines.size()), printed(lines, 0, lines.size()));
    for (std::size_t first : {std::size_t{0}, std::size_t{1}, lines.size() / 3}) {
      for (std::size_t last : {first, lines.size() / 2, lines.size() - 1}) {
        if (last < first) continue;
        EXPECT_EQ(pieces(table, first, last), printed(lines, first, last)) << first << ".." << last;
      }
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table[0], "");
    EXPECT_EQ(pieces(table, 0, 0), "");
  }
}

// Lines written at room() and taken many at once, as the bulk reader takes
// a block's lines: the slots of a batch that runs past a block of 65,536
// go on at the start of the next block, and lines after them follow on.
TEST(LineTable, ABatchOfSlotsRunsOnPastABlockOfThem) {
  constexpr std::size_t kSlotsPerBlock = 65536;
  const auto takeAtOnce = [](LineTable& table, const std::vector<std::string>& batch) {
    char* at = table.room();
    std::uint32_t* slot = table.freeSlots();
    std::uint32_t start = table.nextStart();
    std::size_t bytes = 0;
    for (const std::string& line : batch) {
      *slot++ = start;
      const std::string ended = line + "\r\n";
      std::copy(ended.begin(), ended.end(), at + bytes);
      bytes += ended.size();
      start += static_cast<std::uint32_t>(ended.size());
    }
    table.tookEnded(batch.size(), bytes);
  };
  // Batches that end on the block's last slot, cross its end, or start on it.
  for (const std::size_t before : {kSlotsPerBlock - 10, kSlotsPerBlock - 3, kSlotsPerBlock - 1}) {
    SCOPED_TRACE(before);
    LineTable table;
    for (int pass = 0; pass < 2; ++pass) {  // the second after clear()
      std::vector<std::string> lines;
      const auto next = [&] {
        lines.push_back(std::to_string(lines.size()) + std::string(lines.size() % 5, '.'));
        return lines.back();
      };
      for (std::size_t i = 0; i < before; ++i) table.add(next());
      std::vector<std::string> batch;
      for (std::size_t i = 0; i < 10; ++i) batch.push_back(next());
      takeAtOnce(table, batch);
      for (std::size_t i = 0; i < 3; ++i) table.add(next());
      batch.clear();
      for (std::size_t i = 0; i < LineTable::kSlotsAtOnce; ++i) batch.push_back(next());
      takeAtOnce(table, batch);
      table.add(next());

      ASSERT_EQ(table.size(), lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(table[i], lines[i]) << i;
      EXPECT_EQ(pieces(table, before - 5, lines.size()), printed(lines, before - 5, lines.size()));
      table.clear();
    }
  }
}

}  // namespace
}  // namespace kavro
