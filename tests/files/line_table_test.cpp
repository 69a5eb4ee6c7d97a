#include "files/line_table.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavro
