#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::tools {

// The operator's files (code page 437 bytes, CR LF line ends) as text for a
// UTF-8 editor and back. The copy is exact: every byte but a CR LF pair shows
// as the glyph the run's screen shows for it, so that a file comes back byte
// for byte wherever the editor left it alone.

/// The editor's copy of code page 437 bytes: CR LF as LF, every other byte (a
/// lone CR or LF and the control bytes included) as the glyph the screen
/// shows for it (0x0A as ◙, 0x0D as ♪), NUL as U+0000. A file whose last line
/// has no CR LF gives a copy without a last LF; an editor that ends that line
/// on saving gives it its CR LF on the way back.
std::string toEditorText(std::string_view cp437);

/// A character that cannot be written as code page 437, or a stretch of
/// bytes that is not UTF-8.
struct TextProblem {
  std::size_t line = 0;    ///< 1-based, counted by LF
  std::size_t column = 0;  ///< 1-based, in characters (a stretch of bad bytes counts one)
  char32_t character = 0;  ///< U+FFFD for bad bytes
  bool malformed = false;  ///< bytes that are not UTF-8
  /// Proposed code page 437 bytes in its place ("-" for "—"), empty when
  /// there is none. Only for the operator to agree to, never applied unasked.
  std::string suggestion;
  /// The glyph of this control byte, put by the edit where the copy had
  /// none: a character to the operator, a control byte to the board.
  std::optional<unsigned char> controlByte{};
};

/// The way back, with everything that stands in its way.
struct FromEditor {
  /// The code page 437 bytes, each problem's suggestion written in its place
  /// (nothing where it has none): to be installed only when problems is
  /// empty, or when the operator agreed to every suggestion shown.
  std::string bytes;
  std::vector<TextProblem> problems;
};

/// The editor's copy back: LF as CR LF, U+0000 as NUL, each glyph as its
/// byte; a byte-order mark at the start is dropped. Any other character is a
/// problem, and the conversion goes on, so that every problem is listed.
/// fromEditorText(toEditorText(x)).bytes == x for all bytes x.
FromEditor fromEditorText(std::string_view utf8);

/// The way back of an edit of `given`, the copy toEditorText made: as
/// fromEditorText, where every byte the edit left in its place comes back
/// exactly, but a control byte's glyph that the edit put where the copy had
/// none ("•" BEL, "←" ESC, "○" TAB, "♪" CR, "◙" LF, ...) is a problem, with
/// a replacement proposed for the common ones ("•" "*", "←" "<-", "→" "->",
/// "○" "o"). A "←" right before "[" begins a colour sequence and stays ESC.
/// An editor that saved CR LF line ends (every line ending in U+000D) gives
/// them as line ends.
FromEditor fromEditedText(std::string_view utf8, std::string_view given);

/// The code page 437 bytes proposed for a character that has no form there,
/// empty when there is none. The column (1-based) places a tab's spaces.
std::string suggestionFor(char32_t character, std::size_t column);

/// The code page 437 bytes proposed for the picture of a control byte that
/// was meant as a character ("->" for "→"), empty when there is none.
std::string controlGlyphSuggestionFor(char32_t character);

/// One problem in the operator's words, e.g. `line 3, column 7: "—" (U+2014)
/// has no code page 437 form; "-" would do`, or `line 4, column 1: "•"
/// (U+2022) stands in code page 437 for the control byte 0x07, not for a
/// character; "*" would do`.
std::string describeProblem(const TextProblem& problem);

/// One UTF-8 sequence off the front of the text: the character and the bytes
/// it took, or malformed with the bytes of the bad stretch (at least one).
struct Utf8Step {
  char32_t character = 0;
  std::size_t length = 0;
  bool malformed = false;
};
Utf8Step nextUtf8(std::string_view text);

}  // namespace kavro::tools
