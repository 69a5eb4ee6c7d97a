#include "common/editor_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/utf8.h"

namespace kavro::tools {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kByteOrderMark = 0xFEFF;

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
  const Utf8Sequence sequence = readUtf8(text);
  if (sequence.valid()) return {sequence.codePoint, sequence.length, false};
  // The bad stretch ends before the byte that breaks it: an overlong form, a
  // surrogate or a code point past U+10FFFF at its second byte.
  return {kReplacement, sequence.outOfRange ? 1 : sequence.length, true};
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

std::string suggestionFor(char32_t character, std::size_t column) {
  if (character == '\t') return std::string(8 - (column - 1) % 8, ' ');
  auto at =
      std::lower_bound(std::begin(kSuggestions), std::end(kSuggestions), character,
                       [](const Suggestion& entry, char32_t c) { return entry.character < c; });
  if (at == std::end(kSuggestions) || at->character != character) return {};
  return std::string(at->bytes);
}

namespace {

// Proposed for a control byte's glyph that the edit put in: what it looks like.
constexpr Suggestion kControlSuggestions[] = {
    {0x2022, "*"}, {0x2190, "<-"}, {0x2192, "->"}, {0x25CB, "o"}};

std::string controlSuggestionFor(char32_t character) {
  for (const Suggestion& entry : kControlSuggestions) {
    if (entry.character == character) return std::string(entry.bytes);
  }
  return {};
}

bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool isControlGlyph(char32_t character) {
  const std::optional<unsigned char> byte = cp437ByteOf(character);
  return byte && isControlByte(*byte);
}

// The characters of a text, a bad stretch as one value of its own.
std::vector<char32_t> charactersOf(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Step step = nextUtf8(utf8);
    out.push_back(step.malformed ? 0x110000 + static_cast<std::uint8_t>(utf8[0]) : step.character);
    utf8.remove_prefix(step.length);
  }
  return out;
}

/// The steps one walk may take: a few milliseconds.
constexpr long kMaxWalk = 1L << 20;

/// For each element of b, the element of a it stays as in a shortest edit
/// from a to b (Myers' greedy walk), -1 where it is new; nullopt once more
/// than maxEdits would be needed, or the walk grows too long.
template <typename T>
std::optional<std::vector<long>> matchOf(const std::vector<T>& a, const std::vector<T>& b,
                                         int maxEdits) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int limit = std::min(n + m, maxEdits);
  if (std::abs(n - m) > limit) return std::nullopt;  // as many edits at least
  const int offset = limit + 1;
  std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
  // Row d holds the walk's ends before its step d, for k = -d .. d.
  std::vector<std::vector<int>> trace;
  const auto at = [&](std::vector<int>& row, int k) -> int& {
    return row[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + k)];
  };
  const auto before = [&](int d, int k) {
    return trace[static_cast<std::size_t>(d)][static_cast<std::size_t>(static_cast<long>(k) + d)];
  };
  long work = 0;
  for (int d = 0; d <= limit; ++d) {
    trace.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
    for (int k = -d; k <= d; k += 2) {
      int x = k == -d || (k != d && at(v, k - 1) < at(v, k + 1)) ? at(v, k + 1) : at(v, k - 1) + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
        ++work;
      }
      at(v, k) = x;
      if (++work > kMaxWalk) return std::nullopt;
      if (x < n || y < m) continue;
      // Back along the walk, taking its diagonals.
      std::vector<long> match(b.size(), -1);
      for (int e = d; e >= 0; --e) {
        const int kk = x - y;
        int prevX = 0;
        int prevY = 0;
        if (e > 0) {
          const bool down = kk == -e || (kk != e && before(e, kk - 1) < before(e, kk + 1));
          const int prevK = down ? kk + 1 : kk - 1;
          prevX = before(e, prevK);
          prevY = prevX - prevK;
        }
        while (x > prevX && y > prevY) {
          --x;
          --y;
          match[static_cast<std::size_t>(y)] = x;
        }
        x = prevX;
        y = prevY;
      }
      return match;
    }
  }
  return std::nullopt;
}

constexpr int kMaxEdits = 1000;
constexpr std::size_t kLongestWalk = 1 << 17;

struct TextLine {
  std::size_t from;
  std::size_t to;  // past its last character, its LF not counted
};

std::vector<TextLine> linesOf(const std::vector<char32_t>& text) {
  std::vector<TextLine> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == U'\n') {
      lines.push_back({from, i});
      from = i + 1;
    }
  }
  return lines;
}

/// The characters of lines first to last (not counted), without the last LF.
std::vector<char32_t> spanOf(const std::vector<char32_t>& text, const std::vector<TextLine>& lines,
                             std::size_t first, std::size_t last) {
  if (first >= last) return std::vector<char32_t>();
  return std::vector<char32_t>(text.begin() + static_cast<std::ptrdiff_t>(lines[first].from),
                               text.begin() + static_cast<std::ptrdiff_t>(lines[last - 1].to));
}

/// For each new line the old line it stands for, or -1; lines by number.
std::vector<long> matchLines(const std::vector<std::size_t>& oldNumbers,
                             const std::vector<std::size_t>& newNumbers) {
  if (std::optional<std::vector<long>> walked = matchOf(oldNumbers, newNumbers, kMaxEdits)) {
    return std::move(*walked);
  }
  // Too many lines changed for the walk: each line paired, in order, with
  // the next old line like it, so that the changed ones stay in short runs.
  std::unordered_map<std::size_t, std::vector<std::size_t>> where;
  for (std::size_t i = 0; i < oldNumbers.size(); ++i) where[oldNumbers[i]].push_back(i);
  std::vector<long> lineMatch(newNumbers.size(), -1);
  std::size_t from = 0;
  for (std::size_t i = 0; i < newNumbers.size(); ++i) {
    const auto found = where.find(newNumbers[i]);
    if (found == where.end()) continue;
    const auto next = std::lower_bound(found->second.begin(), found->second.end(), from);
    if (next == found->second.end()) continue;
    lineMatch[i] = static_cast<long>(*next);
    from = *next + 1;
  }
  return lineMatch;
}

/// Marks in `kept`, from `base` on, the characters of a run of changed
/// lines (`is`) that stand where the old lines between the same two kept
/// ones (`was`) had them.
void keepInChangedRun(const std::vector<char32_t>& was, const std::vector<char32_t>& is,
                      std::size_t base, std::vector<bool>& kept) {
  std::optional<std::vector<long>> chars;
  // The walk costs the characters times the edits at worst: a stretch too
  // long is taken by its ends alone.
  if (was.size() + is.size() <= kLongestWalk) chars = matchOf(was, is, kMaxEdits);
  if (chars) {
    for (std::size_t c = 0; c < is.size(); ++c) {
      if ((*chars)[c] >= 0) kept[base + c] = true;
    }
    return;
  }
  // Too far apart to follow: what both ends have in common.
  std::size_t same = 0;
  while (same < was.size() && same < is.size() && was[same] == is[same]) {
    kept[base + same++] = true;
  }
  for (std::size_t c = 0; c < was.size() - same && c < is.size() - same &&
                          was[was.size() - 1 - c] == is[is.size() - 1 - c];
       ++c) {
    kept[base + is.size() - 1 - c] = true;
  }
}

/// Which characters of the edited text stand where the copy had them:
/// lines first, then the characters of each run of changed lines against
/// the old lines between the same two kept ones.
std::vector<bool> keptCharacters(const std::vector<char32_t>& before,
                                 const std::vector<char32_t>& after) {
  const std::vector<TextLine> oldLines = linesOf(before);
  const std::vector<TextLine> newLines = linesOf(after);
  // Each distinct line as a number, for the walk over lines.
  std::map<std::u32string, std::size_t> numbers;
  const auto numbered = [&](const std::vector<char32_t>& text, const std::vector<TextLine>& lines) {
    std::vector<std::size_t> out;
    for (const TextLine& line : lines) {
      std::u32string key(text.begin() + static_cast<std::ptrdiff_t>(line.from),
                         text.begin() + static_cast<std::ptrdiff_t>(line.to));
      out.push_back(numbers.emplace(std::move(key), numbers.size()).first->second);
    }
    return out;
  };
  const std::vector<std::size_t> oldNumbers = numbered(before, oldLines);
  const std::vector<std::size_t> newNumbers = numbered(after, newLines);

  std::vector<bool> kept(after.size(), false);
  const auto keepLine = [&](const TextLine& line) {
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(line.from),
              kept.begin() + static_cast<std::ptrdiff_t>(std::min(line.to + 1, after.size())),
              true);
  };
  const std::vector<long> lineMatch = matchLines(oldNumbers, newNumbers);
  // A line moved elsewhere is a line left alone, too.
  std::multiset<std::size_t> unmatched(oldNumbers.begin(), oldNumbers.end());
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    if (lineMatch[i] >= 0) unmatched.erase(unmatched.find(newNumbers[i]));
  }
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    if (lineMatch[i] >= 0) {
      keepLine(newLines[i]);
    } else if (auto found = unmatched.find(newNumbers[i]); found != unmatched.end()) {
      unmatched.erase(found);
      keepLine(newLines[i]);
    }
  }
  std::size_t oldFrom = 0;
  for (std::size_t i = 0; i < newLines.size();) {
    if (lineMatch[i] >= 0) {
      oldFrom = static_cast<std::size_t>(lineMatch[i]) + 1;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < newLines.size() && lineMatch[end] < 0) ++end;
    const std::size_t oldTo =
        end < newLines.size() ? static_cast<std::size_t>(lineMatch[end]) : oldLines.size();
    keepInChangedRun(spanOf(before, oldLines, oldFrom, oldTo), spanOf(after, newLines, i, end),
                     newLines[i].from, kept);
    i = end;
  }
  return kept;
}

/// The conversion back; `introduced` tells, by character index, which
/// control glyphs the edit put in (null: none is).
FromEditor convertBack(std::string_view utf8, const std::vector<bool>* introduced) {
  FromEditor back;
  back.bytes.reserve(utf8.size());
  std::size_t line = 1;
  std::size_t column = 1;
  bool first = true;
  for (std::size_t index = 0; !utf8.empty(); ++index) {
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
    // A colour sequence's ESC, as the screen shows it, is meant as ESC.
    const bool sequence = step.character == 0x2190 && utf8.starts_with('[');
    if (byte && isControlByte(*byte) && introduced != nullptr && (*introduced)[index] &&
        !sequence) {
      TextProblem problem{line, column, step.character, false, controlSuggestionFor(step.character),
                          *byte};
      back.bytes += problem.suggestion;
      back.problems.push_back(std::move(problem));
    } else if (byte) {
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

}  // namespace

std::string controlGlyphSuggestionFor(char32_t character) {
  return controlSuggestionFor(character);
}

FromEditor fromEditorText(std::string_view utf8) { return convertBack(utf8, nullptr); }

FromEditor fromEditedText(std::string_view utf8, std::string_view given) {
  // An editor that writes CR LF: the copy itself never holds U+000D.
  std::string text;
  const std::size_t feeds = static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n'));
  std::size_t crFeeds = 0;
  for (std::size_t at = utf8.find("\r\n"); at != std::string_view::npos;
       at = utf8.find("\r\n", at + 2)) {
    ++crFeeds;
  }
  if (feeds > 0 && crFeeds == feeds) {
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      text += utf8[i];
    }
    utf8 = text;
  }
  const std::vector<char32_t> after = charactersOf(utf8);
  if (std::none_of(after.begin(), after.end(), isControlGlyph)) return convertBack(utf8, nullptr);
  std::vector<bool> introduced = keptCharacters(charactersOf(given), after);
  introduced.flip();
  return convertBack(utf8, &introduced);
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
  if (problem.controlByte) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(*problem.controlByte));
    text += ") stands in code page 437 for the control byte ";
    text += byte;
    text += ", not for a character";
  } else {
    text += ") has no code page 437 form";
  }
  if (!problem.suggestion.empty()) {
    text += "; \"" + toEditorText(problem.suggestion) + "\" would do";
  }
  return text;
}

}  // namespace kavro::tools
