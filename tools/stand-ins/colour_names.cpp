/*
 * Turns a colour word into its index in kColourNames, ignoring ASCII letter case; "gray" is
 * answered as 7 before the search.
 */
#include "stand-ins/colour_names.h"

#include <string>

namespace kavro::tools {

std::optional<int> colourNumber(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "gray") return 7;
  for (std::size_t i = 0; i < kColourNames.size(); ++i) {
    if (kColourNames[i] == lower) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace kavro::tools
