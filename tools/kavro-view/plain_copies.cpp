/*
 * Turns code page 437 output into plainer text in two separate ways: a byte stream into UTF-8, and
 * a finished row of cells into one ASCII line. The stream copy remembers between pieces only
 * whether the end mark was met; the row copy keeps no state.
 */
#include "kavro-view/plain_copies.h"

#include <cstdint>

#include "console/cp437.h"

namespace kavro::view {
namespace {

bool actedOn(unsigned char byte) {
  return byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D ||
         byte == 0x1B;
}

// Code page 437 from 0x80: the letters' nearest ASCII, '?' for the rest.
constexpr std::string_view kLetters =
    "CueaaaaceeeiiiAAEaAooouuyOU$$$$f"  // 0x80-0x9F ($: a currency sign)
    "aiounNao????????";                 // 0xA0-0xAF

char asciiOf(std::uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  if (ch >= 0x80 && ch < 0xB0) {
    const char letter = kLetters[ch - 0x80];
    // Byte 0x9B, for example, reads index 27, a '$', and so becomes '?'.
    return letter == '$' ? '?' : letter;
  }
  // These come before the range test below, since 0xBA, 0xC4 and 0xCD lie inside it and would turn
  // into '+'.
  switch (ch) {
    case 0xC4:  // ─
      return '-';
    case 0xCD:  // ═
      return '=';
    case 0xB3:  // │
    case 0xBA:  // ║
      return '|';
    case 0xE1:  // ß
      return 's';
    default:
      break;
  }
  // The corners, crossings and joints of single and double lines.
  if (ch >= 0xB4 && ch <= 0xDA) return '+';
  return '?';
}

}  // namespace

std::string Utf8Copy::feed(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + piece.size() / 2);
  for (char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    if (ended_ || byte == 0x1A) {
      // Kept for later calls, which then return an empty string.
      ended_ = true;
      break;
    }
    if (byte == 0x00) continue;
    if ((byte >= 0x20 && byte < 0x7F) || actedOn(byte)) {
      out += c;
    } else {
      out += cp437Glyph(byte);
    }
  }
  return out;
}

std::string asciiLine(const CellRow& row) {
  std::string line;
  for (const Cell& cell : row) line += asciiOf(cell.ch);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += "\r\n";
  return line;
}

}  // namespace kavro::view
