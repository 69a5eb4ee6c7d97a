#pragma once

// kavro-edit --list: every item of a news folder, shown, waiting and
// archived, with its date line and life span, as a table of 80 columns or as
// JSON for scripts.

#include <string>

#include "common/news_life.h"

namespace kavro::edit {

/// The table: one line per item, then the life file's findings.
std::string listTable(const tools::NewsFolder& folder, const tools::FolderState& state);

/// The same as one JSON object: "items", "rules" and "findings".
std::string listJson(const tools::NewsFolder& folder, const tools::FolderState& state);

/// kavro-edit --list [--json]: the folder read and listed on standard
/// output. Returns the exit status: 0, or 1 where a file cannot be read.
int runList(const std::string& folder, bool json);

}  // namespace kavro::edit
