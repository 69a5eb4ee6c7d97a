/*
 * Folds, compares and splits text byte by byte, without regard to the locale. Folding returns a
 * new string; splitting returns views into the caller's text, which must outlive them.
 */
#include "platform/ascii_text.h"

#include <algorithm>

namespace kavro {

std::string asciiUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = asciiUpper(c);
  return folded;
}

std::string asciiLower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiUpper(x) == asciiUpper(y);
         });
}

std::vector<std::string_view> splitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (isAsciiBlank(text[at])) {
      ++at;
      continue;
    }
    // The last word has no blank after it; min turns npos into the text's end.
    std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace kavro
