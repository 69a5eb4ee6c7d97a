/*
 * Counts, decodes and encodes UTF-8. readUtf8 classifies the one sequence at the front of a text,
 * and the length it returns is 0 only for an empty text, so a caller can step forward by it.
 * Encoding goes through the header's utf8Bytes.
 */
#include "console/utf8.h"

#include <algorithm>

namespace kavro {
namespace {

// Whether the second byte makes the sequence an overlong form, a surrogate
// or a code point above U+10FFFF.
bool outOfRange(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second < 0xA0;
    case 0xED:
      return second > 0x9F;
    case 0xF0:
      return second < 0x90;
    case 0xF4:
      return second > 0x8F;
    default:
      return false;
  }
}

}  // namespace

std::size_t utf8Characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !isUtf8Continuation(c); }));
}

Utf8Sequence readUtf8(std::string_view text) {
  using Form = Utf8Sequence::Form;
  if (text.empty()) return {Form::CutOff, 0, 0, false};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {Form::Whole, 1, lead, false};
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return {Form::Broken, 1, 0, false};
  }
  bool beyond = false;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size()) return {Form::CutOff, i, 0, beyond};
    // The offending byte is left out of the length: E2 41 gives Broken with 1, so 41 can be read
    // next as its own character.
    if (!isUtf8Continuation(text[i])) return {Form::Broken, i, 0, beyond};
    const auto byte = static_cast<unsigned char>(text[i]);
    // A forbidden range only sets the flag and reading goes on: E0 80 80 comes back Whole, length
    // 3, outOfRange true.
    if (i == 1) beyond = outOfRange(lead, byte);
    // Six bits a step: E2 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  return {Form::Whole, length, codePoint, beyond};
}

void appendUtf8(std::string& out, char32_t codePoint) { out += utf8Bytes(codePoint).view(); }

}  // namespace kavro
