#pragma once

#include <string_view>

namespace kavro {

/// The news-list phase: NEWS.TXT on channel 1 into kavro.ans on channel 2,
/// both closed again before it returns. Prints nothing on the console.
void generateNewsList(std::string_view versionText);

void writeHeader(std::string_view versionText);
/// One record's box, body lines and reset lines; then empties the table.
void writeRecord();
void resetTextColour();

}  // namespace kavro
