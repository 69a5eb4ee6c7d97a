#pragma once

#include <sys/types.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "common/tool_signals.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"

namespace kavro::tools {

/// Where a tool installs a new version of a file, under the program's file rules.
struct InstallTarget {
  std::string shownName;  ///< as the folder spells it, for messages
  std::string path;       ///< the file itself (a link followed), or where a new one is made
  bool exists = false;
  mode_t mode = 0;  ///< the file's permissions, or those a new file gets
  uid_t owner = 0;  ///< the file's owner and group (an existing file only)
  gid_t group = 0;
  nlink_t links = 0;       ///< its names: more than one is a hard link a rename breaks
  std::string backupPath;  ///< the .BAK beside it, as the folder spells it or in upper case
  std::string backupShownName;
};

/// Why a name cannot take a new file: the entry in the way (the file, its
/// folder or its .BAK), as the folder spells it, and what is wrong with it,
/// in words that follow that name ("is read-only").
struct InstallRefusal {
  std::string name;
  std::string why;
  Failure failure;
};

/// What an exception from reading or installing says, in the words of a
/// tool's message: a refusal with the entry in the way, a failure by its
/// message, "Out of memory". A ToolExit goes on up.
std::string whatWentWrong(const std::exception_ptr& error);

/// The ordinary file the name finds, or a new one under its upper-case name.
/// A read-only file, or a folder or device in either place, is refused with
/// an InstallRefusal.
InstallTarget lookUpInstallTarget(std::string_view name);

/// The same, a refusal raised as its failure.
InstallTarget findInstallTarget(std::string_view name);

/// A new file beside the target under a name of its own; removed again
/// unless it was installed.
class NewFile {
 public:
  /// Empty, for append and finish.
  explicit NewFile(const InstallTarget& target);
  /// Written whole and flushed to disk.
  NewFile(const InstallTarget& target, std::string_view bytes);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& path() const { return path_; }

  void append(std::string_view bytes) const;
  /// Flushes the file to disk and closes it.
  void finish();

  /// Keeps the previous bytes as the target's .BAK, then renames this file
  /// over the target, so that the target is always whole, and flushes the
  /// folder. The new file takes the permissions, owner and group the target
  /// has at that moment; a target made read-only meanwhile is refused
  /// ("Path/File access error").
  void install(const InstallTarget& target, std::string_view previous);
  /// The same, the previous bytes copied from the target itself.
  void install(const InstallTarget& target);

 private:
  void renameOnto(const std::string& to);
  void takeOver(const InstallTarget& target) const;
  std::string path_;
  host::FileDescriptor file_;
  // Removed by a signal that ends the tool before the file is installed.
  std::unique_ptr<SignalLeftover> leftover_;
  bool installed_ = false;
};

}  // namespace kavro::tools
