#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace kavro::tools {

// Whole-file access for the tools, under the program's own file rules: a name
// matches without regard to letter case, a new file gets the upper-case name.

/// Whole contents of the ordinary file that matches the name.
std::string readFile(std::string_view name, Site site = Site::current());

/// Replaces the contents of the file that matches the name, or creates it.
/// A read-only file, and a name held by a folder or device, are refused.
void writeFile(std::string_view name, std::string_view bytes, Site site = Site::current());

/// Entry-point report of a tool: "<tool>: <SUBJECT>: <message>" on standard
/// error, the file name in upper case as the program spells it; returns the
/// tool's failure status, 1.
int reportToolFailure(std::string_view tool, std::string_view subject, const RunFailure& failure);

}  // namespace kavro::tools
