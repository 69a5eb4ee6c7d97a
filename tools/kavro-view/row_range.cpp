/*
 * Reads a row range by splitting at the first dash and requiring each side to be a whole decimal
 * number.
 */
#include "kavro-view/row_range.h"

#include <charconv>

namespace kavro::view {
namespace {

std::optional<std::size_t> number(std::string_view digits) {
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Overflow sets error, and leftover characters leave end short: "3-7-9" has "7-9" as its second
  // half, where parsing stops at the dash, so it is refused.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RowRange> parseRowRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::size_t> first = number(text.substr(0, dash));
  const std::optional<std::size_t> last = number(text.substr(dash + 1));
  if (!first || !last || *first == 0 || *first > *last) return std::nullopt;
  return RowRange{*first, *last};
}

}  // namespace kavro::view
