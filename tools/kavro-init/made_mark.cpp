/*
 * Computes the checksum that `cksum` prints and uses it in a last line that covers everything
 * above it. Writing and checking both build that line with markLine, so its wording is part of the
 * file format: after a change to it, files marked earlier no longer read as Intact.
 */
#include "kavro-init/made_mark.h"

#include <array>

namespace kavro::init {
namespace {

constexpr std::string_view kMarkStart = "# Made by kavro-init; cksum of the lines above: ";

constexpr std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    // Eight shifts of a byte at the top of the register, with the CRC-32 polynomial, high bit
    // first. For i = 1 the bit falls out on the eighth shift, so entry 1 is 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = crcTable();

std::uint32_t crcStep(std::uint32_t crc, unsigned char byte) {
  return (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
}

std::string markLine(std::string_view above) {
  return std::string(kMarkStart) + std::to_string(posixChecksum(above)) + " " +
         std::to_string(above.size()) + "\n";
}

}  // namespace

std::uint32_t posixChecksum(std::string_view bytes) {
  std::uint32_t crc = 0;
  for (char c : bytes) crc = crcStep(crc, static_cast<unsigned char>(c));
  // The length follows, low byte first, in as few bytes as it needs.
  for (std::size_t length = bytes.size(); length != 0; length >>= 8) {
    // A length of 300 (0x12C) feeds 0x2C, then 0x01. Empty input feeds nothing, so its checksum is
    // 4294967295.
    crc = crcStep(crc, static_cast<unsigned char>(length & 0xFF));
  }
  return ~crc;
}

std::string withMadeMark(std::string_view bytes) {
  std::string marked(bytes);
  // The added line end comes before the checksum is taken, so it is covered by it.
  if (!marked.empty() && marked.back() != '\n') marked += '\n';
  return marked + markLine(marked);
}

MadeMark madeMarkOf(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return MadeMark::None;
  // Starts before the final line end to find the one above it. For a lone "\n" the position wraps
  // to npos and the search finds that byte, so the last line is empty and the result None.
  std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view last = bytes.substr(start);
  if (!last.starts_with(kMarkStart)) return MadeMark::None;
  return last == markLine(bytes.substr(0, start)) ? MadeMark::Intact : MadeMark::Changed;
}

}  // namespace kavro::init
