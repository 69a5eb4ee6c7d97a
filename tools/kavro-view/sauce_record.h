#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::view {

/// The SAUCE record that art files carry after their end (0x1A): 128
/// bytes at the very end of the file, "SAUCE00" first, perhaps after a
/// comment block ("COMNT" and 64 bytes a line). Texts in code page 437.
struct Sauce {
  std::string title;           ///< at most 35 bytes, its padding left out
  std::string author;          ///< at most 20
  std::string group;           ///< at most 20
  std::string date;            ///< CCYYMMDD
  std::uint32_t fileSize = 0;  ///< the bytes before the record's 0x1A
  std::uint8_t dataType = 0;   ///< 1 character, 2 bitmap
  std::uint8_t fileType = 0;   ///< character: 0 ASCII, 1 ANSI; bitmap: 10 PNG
  std::uint16_t info1 = 0;     ///< characters: columns; bitmaps: pixels wide
  std::uint16_t info2 = 0;     ///< characters: rows; bitmaps: pixels high
  std::uint16_t info3 = 0;     ///< bitmaps: bits a pixel
  std::uint8_t flags = 0;      ///< bit 0: the blink bit is the bright background
  std::string font;            ///< such as "IBM VGA"

  /// The columns the art is made for, where the record says (character art).
  std::optional<int> width() const;
  /// Whether the blink bit is a bright background ("iCE colours").
  bool iceColours() const { return dataType == 1 && (flags & 0x01) != 0; }
};

/// A file split at its SAUCE record: the data before it (and before its
/// 0x1A and comment block), a view into the file, and the record where
/// there is one.
struct SauceSplit {
  std::string_view data;
  std::optional<Sauce> sauce;
};
SauceSplit splitSauce(std::string_view file);

/// Code page 437 text, such as a record's title, in UTF-8.
std::string utf8Text(std::string_view cp437);

/// The title, author and group of --sauce TITLE,AUTHOR,GROUP (AUTHOR and
/// GROUP may be left out), from UTF-8 to code page 437; nothing and why
/// not where a part is too long for its field or code page 437 cannot hold
/// it.
struct SauceNames {
  std::string title, author, group;
};
std::optional<SauceNames> parseSauceNames(std::string_view argument, std::string* why);

/// The 0x1A and the record to put after a file of `dataSize` bytes: the
/// names, today's date, no comment block, and the kind, size and flags.
std::string sauceRecord(const SauceNames& names, std::uint32_t dataSize, std::uint8_t dataType,
                        std::uint8_t fileType, std::uint16_t info1, std::uint16_t info2,
                        std::uint16_t info3 = 0, std::uint8_t flags = 0,
                        std::string_view font = "");

}  // namespace kavro::view
