/*
 * Takes the interpreter's arguments apart in two steps: parseInvocation yields the line after
 * "/C", and takeNullRedirection strips a trailing redirection from such a line.
 */
#include "kavrocmd/command_line.h"

#include "platform/ascii_text.h"

namespace kavro::tools {
namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isAsciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Invocation parseInvocation(const std::vector<std::string_view>& arguments) {
  std::string joined;
  for (std::string_view argument : arguments) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  std::string_view text = trimBlanks(joined);
  if (text.empty()) return {};
  // No blank is needed after the switch: "/Ccopy a b" gives "copy a b", and "/C" alone is valid
  // with an empty line.
  if (text.size() < 2 || !equalsIgnoringCase(text.substr(0, 2), "/c")) return {false, ""};
  return {true, std::string(trimBlanks(text.substr(2)))};
}

Redirection takeNullRedirection(std::string_view line) {
  std::string_view text = trimBlanks(line);
  if (text.size() >= 3 && equalsIgnoringCase(text.substr(text.size() - 3), "nul")) {
    std::string_view before = trimBlanks(text.substr(0, text.size() - 3));
    // Without a ">" before it, "nul" is an ordinary word: "copy a nul" stays whole.
    if (!before.empty() && before.back() == '>') {
      before.remove_suffix(1);
      return {std::string(trimBlanks(before)), true};
    }
  }
  return {std::string(text), false};
}

}  // namespace kavro::tools
