/*
 * Finds the installed files and the board's tools, writes files into a news folder, and checks
 * whether a run could start there. There are two ways to write: placeFile only ever creates, while
 * replaceFile needs an existing file and swaps it by a rename. Both report failure as text in
 * their result rather than by throwing, with an empty text for success. The tool searches share
 * one list of folders, so findBoardTool and unrunnableBoardTool look in the same places in the
 * same order.
 */
#include "kavro-init/folder_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/program_search.h"
#include "common/tool_signals.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::init {
namespace {

// The link /proc/self/exe names the running binary itself, so neither PATH nor the current folder
// matters; if it cannot be read, the current folder stands in.
std::string folderOfThisProgram() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// Works on the text alone: /opt/bin/../libexec becomes /opt/libexec without a look at the disk, so
// links are not resolved.
std::string normalised(const std::filesystem::path& path) {
  return path.lexically_normal().string();
}

// The test for a regular file is needed because a folder that may be entered passes X_OK too. As
// stat follows links, a link to a program counts.
bool isRunnableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

InstalledFiles installedFiles() {
  const std::filesystem::path bin = folderOfThisProgram();
  const std::filesystem::path libexec = bin / KAVRO_BIN_TO_LIBEXEC;
  return {normalised(libexec / "kavrocmd"), normalised(libexec / "ans2mec"),
          normalised(libexec / "mecca"), normalised(bin / KAVRO_BIN_TO_DEMO / "NEWS.TXT")};
}

namespace {

/// The folder named, else PATH's folders in order.
std::vector<std::string> toolFolders(const std::string& folder) {
  std::vector<std::string> folders;
  if (!folder.empty()) {
    folders.push_back(folder);
  } else {
    for (const std::string& part : tools::pathFolders()) {
      // An empty part of PATH stands for the current folder, as the shell takes it.
      folders.push_back(part.empty() ? "." : part);
    }
  }
  return folders;
}

}  // namespace

// The first runnable match wins; one that cannot be run is passed over, so a later folder can
// still supply the tool.
std::optional<std::string> findBoardTool(std::string_view name, const std::string& folder) {
  for (const std::string& candidate : toolFolders(folder)) {
    std::filesystem::path tool = std::filesystem::path(candidate) / std::string(name);
    if (isRunnableFile(tool.string())) return normalised(std::filesystem::absolute(tool));
  }
  return std::nullopt;
}

// Meaningful only after findBoardTool came back empty: it tests mere existence and would return a
// runnable tool as well. A broken link fails stat and is passed over.
std::optional<std::string> unrunnableBoardTool(std::string_view name, const std::string& folder) {
  for (const std::string& candidate : toolFolders(folder)) {
    std::filesystem::path tool = std::filesystem::path(candidate) / std::string(name);
    struct stat info;
    if (::stat(tool.c_str(), &info) == 0) return normalised(std::filesystem::absolute(tool));
  }
  return std::nullopt;
}

Placed placeFile(const std::string& folder, std::string_view name, std::string_view bytes,
                 bool executable) {
  Placed placed;
  placed.name = std::string(name);
  const std::string path = folder + "/" + std::string(name);
  std::vector<host::Entry> there = host::matchingEntries(path);
  if (!there.empty()) {
    placed.name = there.front().name;
    return placed;
  }
  // O_EXCL: a file that appeared since the look, or a dangling link, stays.
  host::FileDescriptor file(::open(path.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                   executable ? 0777 : 0666));
  if (!file.isOpen()) {
    // EEXIST leaves made false and error empty, the same result as for a file found by the look
    // above.
    if (errno != EEXIST) placed.error = std::strerror(errno);
    return placed;
  }
  if (!host::writeAll(file.get(), bytes)) placed.error = std::strerror(errno);
  // A write error may show only at close; an earlier error is kept, as it is nearer the cause.
  if (!file.close() && placed.error.empty()) placed.error = std::strerror(errno);
  placed.made = placed.error.empty();
  return placed;
}

std::string replaceFile(const std::string& folder, std::string_view name, std::string_view bytes) {
  // Written whole beside it under a name the programs never find, then
  // renamed over it: the folder holds the old file or the new one, never half.
  const std::string path = folder + "/" + std::string(name);
  struct stat old {};
  // This follows a link, but the rename below would replace the link itself, so a caller must turn
  // links away first, as replaceEarlier does.
  if (::stat(path.c_str(), &old) != 0) return std::strerror(errno);
  const std::string temporary = folder + "/." + std::string(name) + ".kavro-init";
  ::unlink(temporary.c_str());
  // Set up before the file is made, so that a signal during the writing does not leave the
  // temporary behind.
  const tools::SignalLeftover leftover(temporary);
  const tools::SignalLine line("kavro-init: " + std::string(name) + " stays as it was.");
  // Only the owner has access until the old file's mode is applied.
  host::FileDescriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
  if (!file.isOpen()) return std::strerror(errno);
  std::string error;
  // The new file gets the old one's owner and mode (owner first: a change
  // of owner clears the set-id bits).
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
    error = "it belongs to another user or group, which a new file could not be given (" +
            std::string(std::strerror(errno)) + ")";
  } else if (::fchmod(file.get(), old.st_mode & 07777) != 0) {
    // The mask 07777 above drops the file type and keeps the permission, set-id and sticky bits.
    error = std::strerror(errno);
  }
  // From here each step runs only while error is empty, so a failed write or close never reaches
  // the rename and the old file stays.
  if (error.empty() && !host::writeAll(file.get(), bytes)) error = std::strerror(errno);
  if (!file.close() && error.empty()) error = std::strerror(errno);
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

std::vector<std::string> whatTheRunLacks(const std::string& folder,
                                         const std::vector<std::string>& toolNames) {
  std::vector<std::string> lacking;
  for (std::string_view name : toolNames) {
    // The interpreter starts the first spelling it may execute.
    const std::string path = folder + "/" + std::string(name);
    const std::vector<host::Entry> entries = host::matchingEntries(path);
    const auto file = std::find_if(entries.begin(), entries.end(), [](const host::Entry& entry) {
      return entry.kind == host::EntryKind::Ordinary;
    });
    // No entry at all means missing; entries of which none is an ordinary file get the other
    // message.
    if (file == entries.end()) {
      lacking.push_back(
          std::string(name) +
          (entries.empty()
               ? " is missing"
               : " is no file the programs can start (a folder, a device or a broken link)"));
    } else if (!tools::runnableSpelling(path)) {
      // Reported under the spelling found in the folder, which may differ in case from the name
      // asked for.
      lacking.push_back(file->name + " cannot be run (it is not executable)");
    }
  }
  if (!host::lookUp(folder + "/NEWS.TXT").file) lacking.emplace_back("NEWS.TXT is missing");
  return lacking;
}

}  // namespace kavro::init
