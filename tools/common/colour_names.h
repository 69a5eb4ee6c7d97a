#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kavro::tools {

/// The sixteen text-mode colours by number, as the board's colour tokens
/// spell them; 0-7 are also the backgrounds.
inline constexpr std::array<std::string_view, 16> kColourNames{
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgray",    "darkgray", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

/// The colour number of a token word (any letter case; "gray" is lightgray,
/// and "grey" spells any of the three gray names as well).
std::optional<int> colourNumber(std::string_view word);

}  // namespace kavro::tools
