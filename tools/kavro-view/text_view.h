#pragma once

#include <string>
#include <vector>

#include "kavro-view/caller_terminal.h"

namespace kavro::view {

/// The rows for a UTF-8 terminal or `less -R`: one line each, ended by LF,
/// the glyphs in UTF-8 and the colours as the console's SGR sequences, set
/// afresh on every line and reset at its end. No cursor movement, so a pager
/// can show any line alone. Blanks on black at a line's end are left out.
std::string textView(const std::vector<CellRow>& rows);

}  // namespace kavro::view
