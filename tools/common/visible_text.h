#pragma once

#include <string>
#include <string_view>

namespace kavro::tools {

/// The bytes as the run's screen shows them: printable ASCII as it is, every
/// other byte (control bytes, ESC, 0x7F, 0x80 and up) as its code page 437
/// glyph in UTF-8. Nothing of a hostile source can reach the terminal as a
/// control byte or an escape sequence.
std::string visibleText(std::string_view bytes);

/// The name as one shell word: as it is when it holds only safe characters,
/// else in single quotes.
std::string shellWord(std::string_view name);

}  // namespace kavro::tools
