#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kavro::view {

/// Rows FIRST to LAST of the viewer's text, both counted from 1 and included.
struct RowRange {
  std::size_t first = 1;
  std::size_t last = 1;
  bool holds(std::size_t row) const { return row >= first && row <= last; }
};

/// "FIRST-LAST" as decimal numbers, 1 <= FIRST <= LAST; nullopt otherwise.
std::optional<RowRange> parseRowRange(std::string_view text);

}  // namespace kavro::view
