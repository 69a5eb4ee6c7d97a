#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::view {

/// Whether the bytes are a compiled display file (KAVRO.BBS) rather than an
/// ANSI file: before the first 0x1A (in the first 64 KiB) a clear screen
/// (0x0C) or an AVATAR code (0x16 and one of 0x01-0x08, 0x0F, 0x19) comes
/// before any ESC.
bool isDisplayFile(std::string_view bytes);

/// The colours a prompt's marked row and an unknown code's cell are drawn in.
constexpr std::uint8_t kPromptAttribute = 0x70;   // black on light grey
constexpr std::uint8_t kUnknownAttribute = 0x4F;  // white on red

/// A compiled display file read as the board sends it to an ANSI caller:
/// fed in pieces as they come, it gives the ANSI bytes (code page 437 text
/// and ECMA-48 sequences) that make a caller's terminal show what the
/// board's codes mean:
/// - 0x16 0x01 A: colour A (0x10 A: A without its top bit); 0x16 0x02 blink;
///   0x16 0x03-0x06 cursor up, down, left, right; 0x16 0x07 clear to the
///   line's end; 0x16 0x08 R C cursor to row R, column C; 0x16 0x0F clear to
///   the screen's end; 0x16 0x19 N (N bytes) K: those bytes K times;
/// - 0x19 B K: byte B (as it stands, never a code) K times; 0x0C: clear
///   screen;
/// - 0x01 ([enter]), 0x04 ([more]) and 0x06 0x07 ([pause]): the row from the
///   cursor on marked in kPromptAttribute with what the board does there,
///   the cursor left where the code stands;
/// - 0x02, 0x03, 0x05, 0x0B (switches of the board's own): nothing shown;
/// - any other code of the compiler's (0x06, 0x0F, 0x10, 0x17, or 0x16
///   with another byte) a marked cell in kUnknownAttribute, its first byte's
///   glyph, taking the byte after it too; counted in `unknownCodes`;
/// - every other byte as it stands; the file ends at its first 0x1A.
class DisplayFile {
 public:
  std::string feed(std::string_view piece);
  /// How many codes were drawn as marked cells.
  std::size_t unknownCodes() const { return unknownCodes_; }
  /// Whether the 0x1A that ends the file was met.
  bool ended() const { return state_ == State::Ended; }

 private:
  enum class State {
    Text,
    Avatar,            // after 0x16
    Attribute,         // after 0x16 0x01
    EscapedAttribute,  // after 0x16 0x01 0x10
    Row,               // after 0x16 0x08
    Column,            // after 0x16 0x08 R
    RepeatedByte,      // after 0x19
    RepeatCount,       // after 0x19 B
    PatternLength,     // after 0x16 0x19
    Pattern,           // collecting the pattern's bytes
    PatternCount,      // after the pattern
    Family,            // after 0x06
    Unknown,           // the byte after an unknown code's first one
    Ended,
  };

  void byte(unsigned char b, std::string& out);
  void avatarCode(unsigned char b, std::string& out);
  void repeatPattern(unsigned count, std::string& out);
  void text(unsigned char b, std::string& out);
  void colour(std::uint8_t attr, std::string& out);
  void prompt(std::string_view what, std::string& out) const;
  void unknown(unsigned char first, std::string& out);

  State state_ = State::Text;
  std::uint8_t attr_ = 0x07;
  unsigned char held_ = 0;  // the repeated byte, or the row to go to
  std::string pattern_;
  std::size_t patternLength_ = 0;
  int depth_ = 0;  // a pattern inside a pattern is not expanded
  std::size_t unknownCodes_ = 0;
};

}  // namespace kavro::view
