#pragma once

#include <string>

namespace kavro::init {

/// Copies the installed example news (at examplePath) into the folder as
/// NEWS.TXT unless a file of that name is there, and reports it; 0, or 1
/// when it could not be made or the example is missing.
int placeExampleNews(const std::string& folder, const std::string& examplePath);

}  // namespace kavro::init
