/*
 * Renders raw bytes for a terminal and names for a shell command line, each in one pass that
 * builds a new string; the two functions share no state.
 */
#include "common/visible_text.h"

#include <cstdint>

#include "console/cp437.h"

namespace kavro::tools {

std::string visibleText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += cp437Glyph(byte);
    }
  }
  return shown;
}

std::string shellWord(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-' || c == '/';
    if (!safe) plain = false;
  }
  if (plain && name.front() != '-') return std::string(name);
  std::string word = "'";
  for (char c : name) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so this closes them, adds an escaped
      // quote and opens them again.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace kavro::tools
