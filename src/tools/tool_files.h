#pragma once

#include <string>
#include <string_view>

#include "files/failure_report.h"

namespace kavro::tools {

/// Whole contents of the ordinary file of the current directory that matches
/// the plain name without regard to letter case.
std::string readFile(std::string_view name, Site site = Site::current());

/// Replaces the contents of the file that matches the name in any letter
/// case, or creates it under the upper-case name. A read-only file, a
/// directory or anything else that is no ordinary file is refused.
void writeFile(std::string_view name, std::string_view bytes, Site site = Site::current());

/// The name with its extension (from the last point on) replaced.
std::string withExtension(std::string_view name, std::string_view extension);

/// Entry-point report of a tool: "<tool>: <SUBJECT>: <message>" on standard
/// error, the file name in upper case as the program spells it; returns the
/// tool's failure status, 1.
int reportToolFailure(std::string_view tool, std::string_view subject, const RunFailure& failure);

}  // namespace kavro::tools
