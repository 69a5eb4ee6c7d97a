#pragma once

#include <string_view>

#include "platform/failure.h"

namespace kavro {

/// The news-list phase: NEWS.TXT on channel 1 into kavro.ans on channel 2,
/// both closed again before it returns. Prints nothing on the console.
void generateNewsList(std::string_view versionText);

/// The bulletin's first line: who made it, in yellow on blue.
void writeHeader(std::string_view versionText);
/// One record's box, body lines and reset lines; then empties the table.
void writeRecord();
/// One line that only sets bright white on black. A subroutine: a failure
/// inside it is reported at its caller's line.
void resetTextColour(Site site = Site::current());

}  // namespace kavro
