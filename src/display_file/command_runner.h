#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/build_variant.h"
#include "platform/failure.h"
#include "platform/host_files.h"

// The outside commands of a run: the interpreter started with the console
// handed over, and the check that a command wrote the file it was to make.

namespace kavro {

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
/// that begins exactly with "COMSPEC="; else the interpreter installed with
/// the program (libexec/kavro/kavrocmd beside the bin/ folder that holds it);
/// else, where that is absent, the default of the variant (the build's own
/// unless a tool asks for the other program's).
std::string interpreterPath(const BuildVariant& variant = buildVariant());

/// The interpreter's argv for a command line: { path, "/C " + line } (an
/// empty line: { path }); as an argument block { "CMD", "/C " + line } (an
/// empty line: { "CMD", "" }).
std::vector<std::string> interpreterArguments(std::string_view path, std::string_view commandLine,
                                              bool argumentBlock);

}  // namespace kavro
