#pragma once

#include <string>
#include <vector>

#include "kavro-view/caller_terminal.h"

namespace kavro::view {

/// One row for a UTF-8 terminal or `less -R`: its glyphs in UTF-8 and its
/// colours as the console's SGR sequences, set afresh and reset at its end,
/// then LF. No cursor movement, so a pager can show any line alone. Blanks
/// on black at the row's end are left out.
std::string textLine(const CellRow& row);

/// The rows as text, one line each (see textLine).
std::string textView(const std::vector<CellRow>& rows);

}  // namespace kavro::view
