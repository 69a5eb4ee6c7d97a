#include "common/editor_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "console/cp437.h"

namespace kavro::tools {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

struct GlyphByte {
  char32_t character;
  unsigned char byte;
};

// The console's glyphs by character, for the way back. NUL is its own
// character here: the screen shows it as a space, which is 0x20's.
const std::array<GlyphByte, 256>& glyphBytes() {
  static const std::array<GlyphByte, 256> table = [] {
    std::array<GlyphByte, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      t[b] = {b == 0 ? U'\0' : nextUtf8(cp437Glyph(byte)).character, byte};
    }
    std::sort(t.begin(), t.end(),
              [](const GlyphByte& a, const GlyphByte& b) { return a.character < b.character; });
    return t;
  }();
  return table;
}

struct Suggestion {
  char32_t character;
  std::string_view bytes;
};

// Common characters of a UTF-8 editor that code page 437 lacks, by character.
constexpr Suggestion kSuggestions[] = {
    {0x00A9, "(C)"}, {0x00AD, "-"},   {0x00AE, "(R)"}, {0x2002, " "},    {0x2003, " "},
    {0x2004, " "},   {0x2005, " "},   {0x2006, " "},   {0x2007, " "},    {0x2008, " "},
    {0x2009, " "},   {0x200A, " "},   {0x2010, "-"},   {0x2011, "-"},    {0x2012, "-"},
    {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},    {0x2019, "'"},
    {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},   {0x201E, "\""},
    {0x201F, "\""},  {0x2026, "..."}, {0x202F, " "},   {0x2032, "'"},    {0x2033, "\""},
    {0x2039, "<"},   {0x203A, ">"},   {0x20AC, "EUR"}, {0x2122, "(TM)"}, {0x2212, "-"},
};

std::string hexCode(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

Utf8Step nextUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, false};
  std::size_t length = 0;
  char32_t c = 0;
  // The range of the second byte rules out overlong forms, surrogates and
  // characters past U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, true};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size() || byte(i) < (i == 1 ? low : 0x80) || byte(i) > (i == 1 ? high : 0xBF)) {
      return {kReplacement, i, true};  // the bad stretch ends before the byte that breaks it
    }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return {c, length, false};
}

std::string toEditorText(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size() + cp437.size() / 4);
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(cp437[i]);
    if (byte == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else if (byte == 0) {
      text += '\0';
    } else {
      text += cp437Glyph(byte);
    }
  }
  return text;
}

std::optional<unsigned char> cp437ByteOf(char32_t character) {
  const auto& table = glyphBytes();
  auto at =
      std::lower_bound(table.begin(), table.end(), character,
                       [](const GlyphByte& entry, char32_t c) { return entry.character < c; });
  if (at == table.end() || at->character != character) return std::nullopt;
  return at->byte;
}

std::string suggestionFor(char32_t character, std::size_t column) {
  if (character == '\t') return std::string(8 - (column - 1) % 8, ' ');
  auto at =
      std::lower_bound(std::begin(kSuggestions), std::end(kSuggestions), character,
                       [](const Suggestion& entry, char32_t c) { return entry.character < c; });
  if (at == std::end(kSuggestions) || at->character != character) return {};
  return std::string(at->bytes);
}

FromEditor fromEditorText(std::string_view utf8) {
  FromEditor back;
  back.bytes.reserve(utf8.size());
  std::size_t line = 1;
  std::size_t column = 1;
  bool first = true;
  while (!utf8.empty()) {
    const Utf8Step step = nextUtf8(utf8);
    utf8.remove_prefix(step.length);
    const bool mark = first && !step.malformed && step.character == kByteOrderMark;
    first = false;
    if (mark) continue;  // an editor's encoding mark, no character of the file
    if (!step.malformed && step.character == '\n') {
      back.bytes += "\r\n";
      ++line;
      column = 1;
      continue;
    }
    std::optional<unsigned char> byte;
    if (!step.malformed) byte = cp437ByteOf(step.character);
    if (byte) {
      back.bytes += static_cast<char>(*byte);
    } else {
      TextProblem problem{line, column, step.character, step.malformed,
                          step.malformed ? std::string() : suggestionFor(step.character, column)};
      back.bytes += problem.suggestion;
      back.problems.push_back(std::move(problem));
    }
    ++column;
  }
  return back;
}

std::string describeProblem(const TextProblem& problem) {
  std::string text =
      "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column) + ": ";
  if (problem.malformed) return text + "bytes that are not UTF-8";
  const char32_t c = problem.character;
  // Control characters are named only by number: they must not reach the terminal.
  if (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)) {
    text += '"';
    appendUtf8(text, c);
    text += "\" ";
  }
  text += "(";
  text += hexCode(c);
  text += ") has no code page 437 form";
  if (!problem.suggestion.empty()) {
    text += "; \"" + toEditorText(problem.suggestion) + "\" would do";
  }
  return text;
}

}  // namespace kavro::tools
