#pragma once

#include <string_view>

#include "checks/news_check.h"

namespace kavro::check {

/// header.mec or footer.mec: line ends, a 0x1A before the end, for the
/// header a last line without line end, and every bracket as the board's
/// compiler reads it (the other statement file beside it read too, for its
/// labels). found is false for a missing file.
/// `source` is the news source beside it, for the remedy that mends both.
FileCheck checkStatements(std::string_view path, bool isHeader,
                          std::string_view source = "NEWS.TXT");

}  // namespace kavro::check
