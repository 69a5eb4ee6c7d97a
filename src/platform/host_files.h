#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/failure_report.h"

namespace kavro::host {

enum class EntryKind { Ordinary, Directory, Other };

struct Entry {
  std::string name;  ///< as spelled in the directory
  EntryKind kind;
  bool readOnly;     ///< owner's write bit clear
};

/// The name with a-z folded to A-Z and nothing else changed.
std::string upperName(std::string_view name);

/// Case-insensitive lookup of a plain name in the current directory. Where
/// several entries match, the upper-case spelling wins, else the first in
/// byte order. Names beginning with a point are never found.
std::optional<Entry> findEntry(std::string_view name);

/// The matching ordinary file (a regular file, links followed), if any.
std::optional<std::string> findOrdinaryFile(std::string_view name);

/// The failure that an errno from opening a file maps to.
Failure failureForErrno(int error);

}  // namespace kavro::host
