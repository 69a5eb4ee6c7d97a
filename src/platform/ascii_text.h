#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text rules that look only at ASCII letters and blanks; every other byte,
// code page 437 included, is taken as it is.

namespace kavro {

/// The byte with a-z folded to A-Z.
inline char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The text with a-z folded to A-Z and nothing else changed.
std::string asciiUpper(std::string_view text);
/// The text with A-Z folded to a-z and nothing else changed.
std::string asciiLower(std::string_view text);

/// Equal once a-z are folded to A-Z in both.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// A blank: a space or a tab.
inline bool isAsciiBlank(char c) { return c == ' ' || c == '\t'; }

/// The text split at runs of blanks.
std::vector<std::string_view> splitAtBlanks(std::string_view text);

}  // namespace kavro
