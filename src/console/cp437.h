#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavro {

/// The UTF-8 form of a CP437 byte's glyph (0x01-0x1F and 0x7F included).
std::string_view cp437Glyph(std::uint8_t byte);

/// The CP437 byte whose glyph the code point is, if any: the way back from
/// cp437Glyph. The blank U+0020 is 0x20 (0x00 shows as one too); U+0000 is
/// NUL's own.
std::optional<std::uint8_t> cp437ByteOf(char32_t codePoint);

}  // namespace kavro
