/*
 * Finds the file an edit is to replace, reads it, and turns the edit down early where a new file
 * could not stand in for the old one. readOriginal locks the folder of the given name, looks the
 * target up, locks the target's own folder too, and only then reads the bytes. FolderLocks keeps
 * what it has taken until release drops it all.
 */
#include "kavro-edit/edit_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "common/news_folder_lock.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

/// The folder a path is in, as its absolute name where it has one.
std::string realFolderOf(std::string_view path) {
  const std::string folder = folderOf(path);
  char real[PATH_MAX];
  return ::realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
}

bool isOwnGroup(gid_t group) {
  if (group == ::getegid()) return true;
  // A first call with size 0 only asks for the count. The effective group is tested apart, since
  // POSIX leaves open whether this list holds it.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(0, count), group) !=
         groups.begin() + std::max(0, count);
}

}  // namespace

void FolderLocks::take(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (std::find(taken_.begin(), taken_.end(), folder) != taken_.end()) continue;
    locks_.push_back(tools::lockNewsFolder("kavro-edit", folder, noWait_));
    // Noted after the lock is had, so a lock that throws leaves no folder marked as taken.
    taken_.push_back(folder);
  }
}

void FolderLocks::release() {
  locks_.clear();
  taken_.clear();
}

std::string keepingHindrance(const std::string& path, bool meanwhile) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  if ((info.st_mode & S_IWUSR) == 0) {
    return meanwhile ? "was made read-only" : "is read-only (its owner may not write it)";
  }
  if (info.st_nlink > 1) {
    return "has " + std::to_string(info.st_nlink) +
           " names (hard links), which a new file would part: the others would keep the old "
           "text (a symbolic link in their place keeps them together)";
  }
  // Root is let past here and at the group, as it may give a new file any owner and group.
  if (::geteuid() != 0 && info.st_uid != ::geteuid()) {
    return "belongs to another user (uid " + std::to_string(info.st_uid) +
           "), whom a new file could not keep as its owner";
  }
  if (::geteuid() != 0 && !isOwnGroup(info.st_gid)) {
    return "belongs to a group this user is not in (gid " + std::to_string(info.st_gid) +
           "), which a new file could not keep";
  }
  return "";
}

tools::InstallTarget refusingHindrances(tools::InstallTarget target) {
  const std::string why = keepingHindrance(target.path, false);
  if (!why.empty())
    throw tools::InstallRefusal{target.shownName, why, Failure::PathFileAccessError};
  return target;
}

Original readOriginal(std::string_view name, FolderLocks& locks) {
  Original original;
  // Both folders are noted, even where they are the same string; take then skips the second.
  original.folders.push_back(realFolderOf(name));
  locks.take(original.folders);
  original.target = refusingHindrances(tools::lookUpInstallTarget(name));
  original.folders.push_back(folderOf(original.target.path));
  locks.take(original.folders);
  if (original.target.exists) {
    std::optional<std::string> bytes = host::readWholeFile(original.target.path);
    // errno is read at once, before another call can change it.
    if (!bytes) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
    original.bytes = std::move(*bytes);
  }
  return original;
}

}  // namespace kavro::edit
