#pragma once

#include <cstddef>
#include <string_view>

#include "files/line_table.h"
#include "platform/failure.h"

namespace kavro {

/// Lines of an input channel appended to lines up to and including the
/// first one that begins with stop, by the rules of readLine. Each costs its
/// bytes plus LineTable::kBytesPerLine of budget; a line past what is left
/// is "Out of string space". On return budget holds what is left.
void readLinesUntil(int channel, std::string_view stop, LineTable& lines, std::size_t& budget,
                    Site site = Site::current());

}  // namespace kavro
