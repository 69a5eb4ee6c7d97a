/*
 * Feeds byte strings to readUtf8 and checks what it says about the sequence at the front: its
 * form, its length in bytes, its code point and whether that value is out of range. Sequences that
 * pass go back through appendUtf8 and utf8Bytes, which ties the encoder to the decoder. A second
 * test checks how utf8Characters counts text, including a sequence that is cut short.
 */
#include "console/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavro {
namespace {

using Form = Utf8Sequence::Form;

TEST(Utf8Test, ReadsTheSequenceAtTheFrontForWhatItIs) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    Form form;
    std::size_t length;
    char32_t codePoint;
    // Independent of form: a second byte can already settle it, so "\xED\xA0" is both CutOff and
    // out of range, and "\xE0\x80x" both Broken and out of range.
    bool outOfRange;
  };
  // "\xC3\xA9x" gives 0x03 << 6 | 0x29 = 0xE9 with length 2, the x being left unread.
  // "\xE0\x9F\xBF" gives 0x1F << 6 | 0x3F = 0x7FF, which fits in two bytes and so is overlong in
  // three. NUL needs its explicit length, because a view made from the literal alone would end at
  // the terminator and be empty.
  const std::vector<Case> cases = {
      {"ASCII", "Ab", Form::Whole, 1, U'A', false},
      {"NUL", std::string_view("\0", 1), Form::Whole, 1, 0, false},
      {"two bytes, the rest left", "\xC3\xA9x", Form::Whole, 2, 0xE9, false},
      {"the smallest of two bytes", "\xC2\x80", Form::Whole, 2, 0x80, false},
      {"three bytes", "\xE2\x82\xAC", Form::Whole, 3, 0x20AC, false},
      {"the smallest of three bytes", "\xE0\xA0\x80", Form::Whole, 3, 0x800, false},
      {"the last before the surrogates", "\xED\x9F\xBF", Form::Whole, 3, 0xD7FF, false},
      {"U+FFFF", "\xEF\xBF\xBF", Form::Whole, 3, 0xFFFF, false},
      {"four bytes", "\xF0\x9F\x98\x80", Form::Whole, 4, 0x1F600, false},
      {"the last code point", "\xF4\x8F\xBF\xBF", Form::Whole, 4, 0x10FFFF, false},

      {"overlong in three bytes", "\xE0\x80\xAF", Form::Whole, 3, 0x2F, true},
      {"overlong in three bytes, the largest", "\xE0\x9F\xBF", Form::Whole, 3, 0x7FF, true},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", Form::Whole, 4, 0xFFFF, true},
      {"the first surrogate", "\xED\xA0\x80", Form::Whole, 3, 0xD800, true},
      {"the last surrogate", "\xED\xBF\xBF", Form::Whole, 3, 0xDFFF, true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Form::Whole, 4, 0x110000, true},

      {"empty", "", Form::CutOff, 0, 0, false},
      {"a lead byte alone", "\xC3", Form::CutOff, 1, 0, false},
      {"three bytes cut after two", "\xE2\x82", Form::CutOff, 2, 0, false},
      {"four bytes cut after three", "\xF0\x9F\x98", Form::CutOff, 3, 0, false},
      {"a surrogate cut off", "\xED\xA0", Form::CutOff, 2, 0, true},

      {"a stray continuation byte", "\x80\x80", Form::Broken, 1, 0, false},
      {"the last continuation byte", "\xBF", Form::Broken, 1, 0, false},
      {"0xC0, an overlong lead", "\xC0\xAF", Form::Broken, 1, 0, false},
      {"0xC1, an overlong lead", "\xC1\xBF", Form::Broken, 1, 0, false},
      {"0xF5, above U+10FFFF", "\xF5\x80\x80\x80", Form::Broken, 1, 0, false},
      {"0xFF", "\xFF", Form::Broken, 1, 0, false},
      {"a lead byte before ASCII", "\xC3x", Form::Broken, 1, 0, false},
      {"a lead byte before another", "\xE2\xC3\xA9", Form::Broken, 1, 0, false},
      {"broken at the third byte", "\xE2\x82x", Form::Broken, 2, 0, false},
      {"broken at the fourth byte", "\xF0\x9F\x98\x1B", Form::Broken, 3, 0, false},
      {"overlong and broken", "\xE0\x80x", Form::Broken, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Sequence read = readUtf8(c.bytes);
    EXPECT_EQ(read.form, c.form);
    EXPECT_EQ(read.length, c.length);
    EXPECT_EQ(read.outOfRange, c.outOfRange);
    EXPECT_EQ(read.valid(), c.form == Form::Whole && !c.outOfRange);
    // CutOff and Broken rows hold 0 as a filler, so their code point is not compared.
    if (c.form != Form::Whole) continue;
    EXPECT_EQ(read.codePoint, c.codePoint);
    // An overlong form cannot round-trip: 0x2F has a one-byte encoding, not the three bytes read.
    if (c.outOfRange) continue;
    // Written back, a character is the bytes it was read from.
    std::string written;
    appendUtf8(written, read.codePoint);
    EXPECT_EQ(written, c.bytes.substr(0, c.length));
    EXPECT_EQ(utf8Bytes(read.codePoint).view(), written);
  }
}

// In "a\xE2\x82" the a and the lead byte 0xE2 count and the continuation 0x82 does not, so an
// unfinished character still adds one.
TEST(Utf8Test, CountsCharactersByTheBytesThatBeginOne) {
  struct Case {
    std::string_view text;
    std::size_t characters;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
      {"a\xE2\x82", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8Characters(c.text), c.characters) << c.text;
  // Both edges of the range 0x80 to 0xBF, checked at compile time.
  static_assert(isUtf8Continuation('\x80') && isUtf8Continuation('\xBF'));
  static_assert(!isUtf8Continuation('\x7F') && !isUtf8Continuation('\xC0'));
}

}  // namespace
}  // namespace kavro
