#pragma once

#include <string_view>

#include "platform/failure.h"

namespace kavro {

/// 1 when an ordinary file of that name (any letter case) is in the current
/// directory, else 0. Fails only on a name no file system accepts.
int probeFile(std::string_view name, Site site = Site::current());

/// Renames without ever replacing: a new name that exists in any letter case
/// is "File already exists" and both files stay as they were.
void renameFile(std::string_view oldName, std::string_view newName, Site site = Site::current());

/// Deletes the ordinary file of that name; refuses a read-only one.
void deleteFile(std::string_view name, Site site = Site::current());

}  // namespace kavro
