/*
 * Maps a colour word to its number: the lower-cased word meets the extra gray spellings first,
 * otherwise its index in kColourNames is the answer.
 */
#include "common/colour_names.h"

#include <string>

#include "platform/ascii_text.h"

namespace kavro::tools {

std::optional<int> colourNumber(std::string_view word) {
  const std::string lower = asciiLower(word);
  if (lower == "gray" || lower == "grey" || lower == "lightgrey") return 7;
  if (lower == "darkgrey") return 8;
  for (std::size_t i = 0; i < kColourNames.size(); ++i) {
    if (kColourNames[i] == lower) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace kavro::tools
