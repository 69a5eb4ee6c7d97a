#pragma once

#include <cstdint>
#include <string_view>

namespace kavro {

/// The UTF-8 form of a CP437 byte's glyph (0x01-0x1F and 0x7F included).
std::string_view cp437Glyph(std::uint8_t byte);

}  // namespace kavro
