#pragma once

#include <string_view>

namespace kavro::tools {

/// True for a word the board's compiler knows as the first word of a
/// bracket (its statement names, as it spells them: lower case).
bool isStatementName(std::string_view lowerWord);

}  // namespace kavro::tools
