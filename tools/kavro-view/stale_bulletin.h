#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro::view {

/// Where the viewer shows the folder's KAVRO.ANS (the name, in any letter
/// case, in the current folder) and the folder's KAVRO.BBS is older, the
/// line that says so: the run that wrote the bulletin ended before the
/// compiler made its display file, so callers get the one before. Nothing
/// otherwise, also where there is no KAVRO.BBS.
std::optional<std::string> staleBulletinWarning(std::string_view shown);

}  // namespace kavro::view
