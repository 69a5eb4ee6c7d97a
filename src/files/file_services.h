#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro {

/// 1 when an ordinary file of that name (any letter case) is in the current
/// directory, else 0. Fails only on a name no file system accepts.
int probeFile(std::string_view name, Site site = Site::current());

/// Renames without ever replacing: a new name that exists in any letter case
/// is "File already exists" and both files stay as they were.
void renameFile(std::string_view oldName, std::string_view newName, Site site = Site::current());

/// Deletes the ordinary file of that name; refuses a read-only one.
void deleteFile(std::string_view name, Site site = Site::current());

/// Runs the line through the command interpreter (COMSPEC or the build's
/// default) and waits; the command's own result is never looked at.
void runCommand(std::string_view commandLine, Site site = Site::current());

/// The file a name finds, as it was before a command that is to write it.
struct FileSnapshot {
  std::string name;
  host::FileStamp stamp;
};

/// Taken right before the command: also waits out the clock tick of the
/// file's last change, so that even a rewrite in place shows afterwards.
FileSnapshot snapshotFile(std::string_view name, Site site = Site::current());

/// After the command: the file the name finds now must have been created or
/// changed since the snapshot (inode, size, modification or change time);
/// otherwise "File not found". The command's own result still counts for
/// nothing: only its product does.
void requireWrittenSince(const FileSnapshot& before, Site site = Site::current());

/// The interpreter runCommand starts: the rest of the first environment entry
/// that begins exactly with "COMSPEC=", else the build's default.
std::string interpreterPath();

/// The interpreter's argv for a command line: { path, "/C " + line } (an
/// empty line: { path }); as an argument block { "CMD", "/C " + line } (an
/// empty line: { "CMD", "" }).
std::vector<std::string> interpreterArguments(std::string_view path, std::string_view commandLine,
                                              bool argumentBlock);

}  // namespace kavro
