#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/file_descriptor.h"

namespace kavro::host {

/// The system call again for as long as a signal interrupts it (-1, EINTR).
template <typename Call>
auto retryingInterrupts(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

enum class EntryKind { Ordinary, Directory, Other };

struct Entry {
  std::string name;  ///< as spelled in the directory
  EntryKind kind;
  bool readOnly;     ///< owner's write bit clear
  std::string path;  ///< what to hand to the system: the name's directory part, then `name`
};

/// False for a name the file system of the two builds refuses: empty, a
/// control byte, a wildcard, or one of " + , : ; < = > [ ] |.
bool acceptableName(std::string_view name);

/// Every entry that matches the name in any letter case, best first: the
/// upper-case spelling, then byte order. Names beginning with a point, and
/// links that point to nothing, are never found. A plain name is looked up in
/// the current directory, a name with slashes in the directory before the
/// last one. `error` gets the errno of a directory that cannot be searched.
std::vector<Entry> matchingEntries(std::string_view name, int* error = nullptr);

/// What a name finds where the program opens, renames or deletes a file.
struct Lookup {
  std::optional<Entry> file;  ///< the best matching ordinary file
  bool occupied = false;      ///< else a directory or device holds the name
  bool hidden = false;        ///< the name begins with a point: never found, never made
  int error = 0;              ///< errno of a directory that cannot be searched
};
Lookup lookUp(std::string_view name);

/// Where a file of that name is created: under its upper-case name.
std::string creationPath(std::string_view name);

/// The name two opens of the same file agree on, whatever its letter case:
/// the absolute directory and the upper-case name.
std::string resolvedName(std::string_view name);

// Descriptor-level file access. Every call retries EINTR, except close, and
// returns -1 (or false) with errno set on failure. Descriptors never reach a
// child; their owners hold them in a FileDescriptor.
enum class Access { Read, Write, ReadWrite };

/// Opens an existing regular file; anything else is refused with EISDIR.
FileDescriptor openExistingFile(const std::string& path, Access access);

/// A file opened by its plain name, as every file of the run is: the ordinary
/// file the name finds or, unless for reading, a new one under the upper-case
/// name. A read-only file is refused for writing, root included.
struct NamedFile {
  FileDescriptor file;
  bool existed = false;            ///< the name found a file (else one was made)
  std::optional<Failure> failure;  ///< why not, when file is not open
};
NamedFile openNamedFile(std::string_view name, Access access);
/// Creates a file that must not exist yet.
FileDescriptor createFile(const std::string& path, Access access);
long readBlock(int fd, char* data, std::size_t size);
long readBlockAt(int fd, char* data, std::size_t size, long long offset);
/// One write call: a result below `size` is a short write for the caller.
long writeBlock(int fd, const char* data, std::size_t size);
/// All of the bytes, a short write going on with the rest. A write that
/// takes nothing is a full device (ENOSPC), so that no caller loops on it.
bool writeAll(int fd, std::string_view bytes);
/// What the descriptor reads from where it stands to its end; nullopt on a
/// read error.
std::optional<std::string> readAll(int fd);
/// The whole of an existing regular file; nullopt when it cannot be opened
/// or read.
std::optional<std::string> readWholeFile(const std::string& path);
bool cutToEmpty(int fd);
bool seekTo(int fd, long long offset);
long long fileSize(int fd);
/// What close reports, EINTR included: the descriptor is gone after the
/// first call whatever it says, so it is never retried.
bool closeFile(int fd);

/// Renames without ever replacing an entry of the new name, even one that
/// appears meanwhile. 0, or the errno of the refusal (EEXIST for a new name
/// that is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to);
/// Its fallback where the file system cannot refuse to replace: a second
/// name, then the old one goes.
int renameByLink(const std::string& from, const std::string& to);
/// The last one, without hard links either: the new name is claimed as an
/// empty file first, so that the rename can only replace that.
int renameOverClaim(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
/// The folder's entries to the device, so that a rename in it outlasts a
/// crash. False, errno set, when the flush fails.
bool syncFolder(const std::string& folder);

/// One state of the file a name finds: a command that creates, replaces,
/// rewrites or touches it changes at least one of these.
struct FileStamp {
  bool found = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modifiedNs = 0;  ///< since the epoch
  long long changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

/// The stamp of the ordinary file the name finds now (found false if none).
FileStamp fileStamp(std::string_view name);

/// Returns once a change of that file would get a change time other than the
/// stamp's: the clock tick of its last change has gone by. At once for a file
/// changed longer ago, and for none.
void outwaitChangeTime(const FileStamp& stamp);

}  // namespace kavro::host
