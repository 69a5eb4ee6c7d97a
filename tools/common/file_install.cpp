#include "common/file_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "common/tool_files.h"
#include "platform/ascii_text.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro::tools {
namespace {

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, std::string_view leaf) {
  return (folder == "." ? std::string() : folder + (folder == "/" ? "" : "/")) + std::string(leaf);
}

mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

[[noreturn]] void raiseErrno(host::Operation operation) {
  raiseFailure(host::failureForErrno(operation, errno));
}

void flushFolder(const std::string& folder) {
  host::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.isOpen()) ::fsync(dir.get());
}

}  // namespace

InstallTarget findInstallTarget(std::string_view name) {
  InstallTarget target;
  host::Lookup found = host::lookUp(name);
  if (found.error != 0 && found.error != ENOENT) {
    raiseFailure(host::failureForErrno(host::Operation::LookUp, found.error));
  }
  if (found.error == ENOENT) raiseFailure(Failure::PathNotFound);
  if (found.file) {
    if (found.file->readOnly) raiseFailure(Failure::PathFileAccessError);
    target.shownName = found.file->path;
    char real[PATH_MAX];
    if (::realpath(found.file->path.c_str(), real) == nullptr) raiseErrno(host::Operation::LookUp);
    target.path = real;
    struct stat info {};
    if (::stat(real, &info) != 0) raiseErrno(host::Operation::LookUp);
    target.mode = info.st_mode & 07777;
    target.exists = true;
  } else {
    if (found.occupied || found.hidden) raiseFailure(Failure::PathFileAccessError);
    target.shownName = host::creationPath(name);
    char real[PATH_MAX];
    if (::realpath(folderOf(target.shownName).c_str(), real) == nullptr) {
      raiseErrno(host::Operation::LookUp);
    }
    target.path = inFolder(real, leafOf(target.shownName));
    target.mode = newFileMode();
  }

  const std::string folder = folderOf(target.path);
  const std::string backupName = withExtension(leafOf(target.path), ".BAK");
  // A .BAK file of its own would be lost: its previous bytes have no place.
  if (asciiUpper(backupName) == asciiUpper(leafOf(target.path))) {
    raiseFailure(Failure::PathFileAccessError);
  }
  host::Lookup backup = host::lookUp(inFolder(folder, backupName));
  if (backup.file) {
    if (backup.file->readOnly) raiseFailure(Failure::PathFileAccessError);
    target.backupPath = backup.file->path;
  } else {
    if (backup.occupied) raiseFailure(Failure::PathFileAccessError);
    target.backupPath = host::creationPath(inFolder(folder, backupName));
  }
  // Beside the name as given, unless a link led to another folder.
  char shownFolder[PATH_MAX];
  const bool sameFolder = ::realpath(folderOf(target.shownName).c_str(), shownFolder) != nullptr &&
                          folderOf(target.path) == shownFolder;
  target.backupShownName = sameFolder
                               ? inFolder(folderOf(target.shownName), leafOf(target.backupPath))
                               : target.backupPath;
  return target;
}

NewFile::NewFile(const InstallTarget& target) {
  // A file-size limit comes back as a short write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string name = target.path + ".XXXXXX";
  file_ = host::FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!file_.isOpen()) raiseErrno(host::Operation::Open);
  path_ = name;
  if (::fchmod(file_.get(), target.mode) != 0) raiseErrno(host::Operation::ReadWrite);
  if (::geteuid() == 0 && target.exists) {
    struct stat info {};
    // Root edits the file for its owner, who keeps it.
    if (::stat(target.path.c_str(), &info) == 0 &&
        ::fchown(file_.get(), info.st_uid, info.st_gid) != 0) {
      raiseErrno(host::Operation::ReadWrite);
    }
  }
}

NewFile::NewFile(const InstallTarget& target, std::string_view bytes) : NewFile(target) {
  append(bytes);
  finish();
}

NewFile::~NewFile() {
  file_.close();
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

void NewFile::append(std::string_view bytes) const {
  while (!bytes.empty()) {
    long put = host::writeBlock(file_.get(), bytes.data(), bytes.size());
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      raiseErrno(host::Operation::ReadWrite);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void NewFile::finish() {
  const bool flushed = ::fsync(file_.get()) == 0;
  const int error = errno;
  const bool closed = file_.close();
  if (!flushed) errno = error;
  if (!flushed || !closed) raiseErrno(host::Operation::ReadWrite);
}

void NewFile::renameOnto(const std::string& to) {
  if (::rename(path_.c_str(), to.c_str()) != 0) raiseErrno(host::Operation::Rename);
  installed_ = true;
}

void NewFile::install(const InstallTarget& target, std::string_view previous) {
  if (target.exists) {
    NewFile backup(target, previous);
    backup.renameOnto(target.backupPath);
  }
  renameOnto(target.path);
  flushFolder(folderOf(target.path));
}

void NewFile::install(const InstallTarget& target) {
  if (target.exists) {
    NewFile backup(target);
    host::FileDescriptor file(host::openExistingFile(target.path, host::Access::Read));
    if (!file.isOpen()) raiseErrno(host::Operation::Open);
    std::string block(std::size_t{1} << 16, '\0');
    for (;;) {
      const long got = host::readBlock(file.get(), block.data(), block.size());
      if (got < 0) raiseErrno(host::Operation::ReadWrite);
      if (got == 0) break;
      backup.append(std::string_view(block).substr(0, static_cast<std::size_t>(got)));
    }
    file.close();
    backup.finish();
    backup.renameOnto(target.backupPath);
  }
  renameOnto(target.path);
  flushFolder(folderOf(target.path));
}

}  // namespace kavro::tools
