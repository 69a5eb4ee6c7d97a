#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 read and written in one place. The reader says what it found and
// leaves bad bytes to its caller: the screen shows U+FFFD for them, the
// editor's way back lists them, the checker asks only whether a line has the
// form of UTF-8.

namespace kavro {

/// Whether a byte continues a sequence (10xxxxxx).
constexpr bool isUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The characters of UTF-8 text, counted by the bytes that begin one.
std::size_t utf8Characters(std::string_view text);

/// The sequence at the front of a text, read by its form: a lead byte and the
/// continuation bytes it calls for.
struct Utf8Sequence {
  enum class Form {
    Whole,   ///< all the bytes its lead byte calls for
    CutOff,  ///< the text ends before them (an empty text too)
    /// A byte that begins none (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF),
    /// or a lead byte followed by one that does not continue it.
    Broken,
  };
  Form form = Form::Broken;
  /// Whole: its bytes; CutOff: the whole text; Broken: the bytes before the
  /// one that breaks it (the lead byte alone at least).
  std::size_t length = 0;
  /// Whole: the code point its bytes spell, out of range or not.
  char32_t codePoint = 0;
  /// The lead and the second byte spell an overlong form, a surrogate or a
  /// code point above U+10FFFF; a strict reader stops at that second byte.
  bool outOfRange = false;

  /// A character a strict reader takes.
  bool valid() const { return form == Form::Whole && !outOfRange; }
};
Utf8Sequence readUtf8(std::string_view text);

/// A code point's UTF-8 bytes, made at compile time for tables.
struct Utf8Bytes {
  char bytes[4];
  std::uint8_t length;
  constexpr std::string_view view() const { return {bytes, length}; }
};

constexpr Utf8Bytes utf8Bytes(char32_t codePoint) {
  const auto part = [codePoint](char32_t mark, int shift) {
    return static_cast<char>(mark | ((codePoint >> shift) & 0x3F));
  };
  if (codePoint < 0x80) return {{static_cast<char>(codePoint), 0, 0, 0}, 1};
  if (codePoint < 0x800) {
    return {{static_cast<char>(0xC0 | (codePoint >> 6)), part(0x80, 0), 0, 0}, 2};
  }
  if (codePoint < 0x10000) {
    return {{static_cast<char>(0xE0 | (codePoint >> 12)), part(0x80, 6), part(0x80, 0), 0}, 3};
  }
  return {
      {static_cast<char>(0xF0 | (codePoint >> 18)), part(0x80, 12), part(0x80, 6), part(0x80, 0)},
      4};
}

/// The code point appended as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace kavro
