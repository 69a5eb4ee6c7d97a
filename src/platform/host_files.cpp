#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/ascii_text.h"
#include "platform/directory_handle.h"
#include "platform/errno_failure.h"
#include "platform/path_text.h"

namespace kavro::host {
namespace {

// Characters the two builds' file systems refuse in a name; the wildcards
// would make a search pattern of it.
constexpr std::string_view kForbidden = "\"*+,:;<=>?[]|";

struct SplitName {
  std::string dir;   // "." for a plain name
  std::string leaf;  // the part after the last slash
};

SplitName split(std::string_view name) { return {folderOf(name), leafOf(name)}; }

std::string join(const std::string& dir, std::string_view leaf) {
  if (dir == ".") return std::string(leaf);
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += leaf;
  return path;
}

int openFlags(Access access) {
  switch (access) {
    case Access::Read:
      return O_RDONLY;
    case Access::Write:
      return O_WRONLY;
    case Access::ReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  return retryingInterrupts([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

}  // namespace

bool acceptableName(std::string_view name) {
  if (leafOf(name).empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || kForbidden.find(c) != std::string_view::npos;
  });
}

std::vector<Entry> matchingEntries(std::string_view name, int* error) {
  if (error != nullptr) *error = 0;
  SplitName parts = split(name);
  std::vector<Entry> found;
  if (parts.leaf.empty() || parts.leaf.front() == '.') return found;
  DirectoryHandle dir(parts.dir.c_str());
  if (!dir.isOpen()) {
    if (error != nullptr) *error = errno;
    return found;
  }
  while (const dirent* item = ::readdir(dir.get())) {
    std::string_view spelled = item->d_name;
    if (spelled.front() == '.' || !equalsIgnoringCase(spelled, parts.leaf)) continue;
    struct stat info;
    if (::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) != 0) continue;
    EntryKind kind = S_ISREG(info.st_mode)   ? EntryKind::Ordinary
                     : S_ISDIR(info.st_mode) ? EntryKind::Directory
                                             : EntryKind::Other;
    found.push_back(
        {std::string(spelled), kind, (info.st_mode & S_IWUSR) == 0, join(parts.dir, spelled)});
  }
  const std::string preferred = asciiUpper(parts.leaf);
  std::sort(found.begin(), found.end(), [&](const Entry& a, const Entry& b) {
    bool aUpper = a.name == preferred, bUpper = b.name == preferred;
    if (aUpper != bUpper) return aUpper;
    return a.name < b.name;
  });
  return found;
}

Lookup lookUp(std::string_view name) {
  Lookup result;
  std::vector<Entry> entries = matchingEntries(name, &result.error);
  for (Entry& entry : entries) {
    if (entry.kind == EntryKind::Ordinary) {
      result.file = std::move(entry);
      return result;
    }
  }
  const std::string leaf = leafOf(name);
  result.occupied = !entries.empty();
  result.hidden = !leaf.empty() && leaf.front() == '.';
  return result;
}

std::string creationPath(std::string_view name) {
  SplitName parts = split(name);
  return join(parts.dir, asciiUpper(parts.leaf));
}

std::string resolvedName(std::string_view name) {
  SplitName parts = split(name);
  std::string dir = parts.dir;
  if (dir.front() != '/') {
    // The current folder's name however long it is. A folder removed since
    // has none, nor can any absolute name lead into it: names relative to it
    // then stay relative, and still agree with each other.
    const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (cwd != nullptr) dir = dir == "." ? std::string(cwd.get()) : join(cwd.get(), dir);
  }
  return join(dir, asciiUpper(parts.leaf));
}

NamedFile openNamedFile(std::string_view name, Access access) {
  NamedFile result;
  Lookup found;
  if (!acceptableName(name)) {
    result.failure = Failure::BadFileName;
  } else if (found = lookUp(name); found.error != 0) {
    result.failure = failureForErrno(Operation::LookUp, found.error);
  } else if (found.file) {
    // The owner's write bit decides, also for root whom the system would let through.
    if (access != Access::Read && found.file->readOnly) {
      result.failure = Failure::PathFileAccessError;
    } else {
      result.file = openExistingFile(found.file->path, access);
      result.existed = true;
    }
  } else if (found.occupied) {  // NOLINT(bugprone-branch-clone): not the hidden name's reason
    result.failure = Failure::PathFileAccessError;
  } else if (access == Access::Read) {
    result.failure = Failure::FileNotFound;
  } else if (found.hidden) {
    result.failure = Failure::PathFileAccessError;  // it could never be found again
  } else {
    result.file = createFile(creationPath(name), access);
  }
  if (!result.failure && !result.file.isOpen())
    result.failure = failureForErrno(Operation::Open, errno);
  return result;
}

FileDescriptor openExistingFile(const std::string& path, Access access) {
  // No O_CREAT: a file that vanished since the lookup stays missing.
  // O_NONBLOCK: a FIFO or device swapped in since the lookup must not hold
  // the open up; what was opened is looked at before it is used.
  FileDescriptor file(openRetrying(path.c_str(), openFlags(access) | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) {
    // A FIFO without reader refuses a non-blocking open for writing.
    if (errno == ENXIO) errno = EISDIR;
    return file;
  }
  struct stat info;
  if (retryingInterrupts([&] { return ::fstat(file.get(), &info); }) != 0 ||
      !S_ISREG(info.st_mode)) {
    file.close();
    errno = EISDIR;
    return file;
  }
  int flags = retryingInterrupts([&] { return ::fcntl(file.get(), F_GETFL); });
  if (flags >= 0)
    retryingInterrupts([&] { return ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK); });
  return file;
}

FileDescriptor createFile(const std::string& path, Access access) {
  // O_EXCL: never follows a dangling link or takes a file that appeared meanwhile.
  return FileDescriptor(openRetrying(path.c_str(), openFlags(access) | O_CREAT | O_EXCL, 0666));
}

long readBlock(int fd, char* data, std::size_t size) {
  return static_cast<long>(retryingInterrupts([&] { return ::read(fd, data, size); }));
}

long readBlockAt(int fd, char* data, std::size_t size, long long offset) {
  return static_cast<long>(
      retryingInterrupts([&] { return ::pread(fd, data, size, static_cast<off_t>(offset)); }));
}

long writeBlock(int fd, const char* data, std::size_t size) {
  return static_cast<long>(retryingInterrupts([&] { return ::write(fd, data, size); }));
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long put = writeBlock(fd, bytes.data(), bytes.size());
    if (put < 0) return false;
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::optional<std::string> readAll(int fd) {
  std::string bytes;
  std::array<char, std::size_t{1} << 16> block;
  for (;;) {
    const long got = readBlock(fd, block.data(), block.size());
    if (got < 0) return std::nullopt;  // errno as the read left it
    if (got == 0) return bytes;
    bytes.append(block.data(), static_cast<std::size_t>(got));
  }
}

std::optional<std::string> readWholeFile(const std::string& path) {
  const FileDescriptor file = openExistingFile(path, Access::Read);
  if (!file.isOpen()) return std::nullopt;
  return readAll(file.get());
}

bool cutToEmpty(int fd) {
  return retryingInterrupts([&] { return ::ftruncate(fd, 0); }) == 0;
}

bool seekTo(int fd, long long offset) {
  return retryingInterrupts([&] { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET); }) >= 0;
}

long long fileSize(int fd) {
  struct stat info;
  if (retryingInterrupts([&] { return ::fstat(fd, &info); }) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

bool closeFile(int fd) { return ::close(fd) == 0; }

int renameByLink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) == 0) return 0;
  int error = errno;
  ::unlink(to.c_str());
  return error;
}

int renameOverClaim(const std::string& from, const std::string& to) {
  FileDescriptor claim(openRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (!claim.isOpen()) return errno;
  claim.close();
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  ::unlink(to.c_str());
  return error;
}

int renameWithoutReplacing(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  int error = renameByLink(from, to);
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP) return error;
  return renameOverClaim(from, to);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool syncFolder(const std::string& folder) {
  const FileDescriptor dir(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  // Only the flush is checked: a folder this user may write but not read
  // cannot be opened for it.
  if (!dir.isOpen()) return true;
  if (retryingInterrupts([&] { return ::fsync(dir.get()); }) == 0) return true;
  // EINVAL: a file system that keeps no folder to flush.
  return errno == EINVAL;
}

namespace {

long long nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

// The clock file systems stamp changes with: the tick-coarse one on Linux.
long long fileClockNow() {
  timespec now{};
#if defined(CLOCK_REALTIME_COARSE)
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
  ::clock_gettime(CLOCK_REALTIME, &now);
#endif
  return nanoseconds(now);
}

}  // namespace

FileStamp fileStamp(std::string_view name) {
  std::optional<Entry> file = lookUp(name).file;
  struct stat info {};
  if (!file || ::stat(file->path.c_str(), &info) != 0) return {};
  return {true,
          static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino),
          static_cast<long long>(info.st_size),
          nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

void outwaitChangeTime(const FileStamp& stamp) {
  if (!stamp.found) return;
  // A rewrite in place within the tick of the last change, to the same size,
  // would carry the very same times. Whole seconds mean a file system that
  // keeps no fractions (some keep two-second steps).
  constexpr long long kSecond = 1'000'000'000LL;
  const long long step = stamp.changedNs % kSecond == 0 ? 2 * kSecond : 1;
  const long long due = stamp.changedNs + step;
  for (long long now = fileClockNow(); now < due; now = fileClockNow()) {
    // A change time ahead of the clock by more than that: any change now
    // gets an earlier one.
    if (due - now > step + kSecond / 10) return;
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(std::clamp(due - now, 1'000'000LL, kSecond / 10)));
  }
}

}  // namespace kavro::host
