/*
 * Replaces a file by writing a complete new one beside it and renaming that into place, once the
 * previous bytes are kept in a .BAK file. lookUpInstallTarget first settles the real path, mode,
 * owners and backup path, or throws an InstallRefusal with a name and a reason. A NewFile then
 * holds the temporary file and must be filled with append, closed with finish and put in place
 * with install, in that order. A failure before the last rename leaves the target's contents as
 * they were.
 */
#include "common/file_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "common/news_folder_lock.h"
#include "common/tool_files.h"
#include "common/visible_text.h"
#include "platform/ascii_text.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::tools {

// The pointer must hold an exception, since rethrowing a null one is undefined.
std::string whatWentWrong(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ToolExit&) {
    // A ToolExit travels on instead of becoming text; the handlers for everything else below would
    // otherwise end it here.
    throw;
  } catch (const InstallRefusal& refusal) {
    return visibleText(refusal.name) + " " + refusal.why;
  } catch (const RunFailure& failure) {
    return std::string(failureMessage(failure.failure));
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
    return "an unexpected error";
  }
}
namespace {

std::string inFolder(const std::string& folder, std::string_view leaf) {
  // "." adds nothing and "/" gets no second slash: "/" with A.TXT gives /A.TXT, "/srv" gives
  // /srv/A.TXT.
  return (folder == "." ? std::string() : folder + (folder == "/" ? "" : "/")) + std::string(leaf);
}

mode_t newFileMode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0666 &
  // ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

[[noreturn]] void raiseErrno(host::Operation operation) {
  // Reads errno here, so nothing that may change it can stand between the failing call and this
  // one.
  raiseFailure(host::failureForErrno(operation, errno));
}

void flushFolder(const std::string& folder) {
  if (!host::syncFolder(folder)) raiseErrno(host::Operation::ReadWrite);
}

[[noreturn]] void refuse(std::string name, std::string why, Failure failure) {
  throw InstallRefusal{std::move(name), std::move(why), failure};
}

/// The target for a file that is there: its real path, mode and owners.
void takeExisting(InstallTarget& target, const host::Entry& file) {
  // A rename needs write permission on the folder, not on the file, so without this test a
  // write-protected file would be replaced.
  if (file.readOnly) {
    refuse(file.path, "is read-only (its owner may not write it)", Failure::PathFileAccessError);
  }
  target.shownName = file.path;
  char real[PATH_MAX];
  // Links are followed, so the later rename replaces the file a link leads to and leaves the link
  // itself in place.
  if (::realpath(file.path.c_str(), real) == nullptr) raiseErrno(host::Operation::LookUp);
  target.path = real;
  struct stat info {};
  if (::stat(real, &info) != 0) raiseErrno(host::Operation::LookUp);
  target.mode = info.st_mode & 07777;
  target.owner = info.st_uid;
  target.group = info.st_gid;
  target.links = info.st_nlink;
  target.exists = true;
}

/// The target for a file to be made, under the name the programs give it.
void takeNew(InstallTarget& target, std::string_view name, const host::Lookup& found) {
  const std::string given(name);
  if (found.occupied) {
    refuse(given, "is a folder or a device, not a file", Failure::PathFileAccessError);
  }
  if (found.hidden) {
    refuse(given, "begins with a point: the programs never find such a file",
           Failure::PathFileAccessError);
  }
  target.shownName = host::creationPath(name);
  char real[PATH_MAX];
  // The file does not exist yet, so only its folder can be resolved; the leaf is put back on
  // afterwards.
  if (::realpath(folderOf(target.shownName).c_str(), real) == nullptr) {
    raiseErrno(host::Operation::LookUp);
  }
  target.path = inFolder(real, leafOf(target.shownName));
  target.mode = newFileMode();
}

/// Where the previous file is kept: NAME.BAK beside the target.
void takeBackup(InstallTarget& target) {
  const std::string folder = folderOf(target.path);
  const std::string backupName = withExtension(leafOf(target.path), ".BAK");
  // A .BAK file of its own would be lost: its previous bytes have no place.
  if (asciiUpper(backupName) == asciiUpper(leafOf(target.path))) {
    refuse(target.shownName, "is a .BAK file itself: its previous bytes would have no place",
           Failure::PathFileAccessError);
  }
  // Named beside the name as given, unless a link led to another folder.
  char shownFolder[PATH_MAX];
  const bool sameFolder = ::realpath(folderOf(target.shownName).c_str(), shownFolder) != nullptr &&
                          folder == shownFolder;
  const auto shown = [&](const std::string& path) {
    return sameFolder ? inFolder(folderOf(target.shownName), leafOf(path)) : path;
  };
  host::Lookup backup = host::lookUp(inFolder(folder, backupName));
  if (backup.file) {
    if (backup.file->readOnly) {
      refuse(shown(backup.file->path), "is read-only, and the previous file would be kept in it",
             Failure::PathFileAccessError);
    }
    target.backupPath = backup.file->path;
  } else {
    if (backup.occupied) {
      refuse(shown(inFolder(folder, backupName)),
             "is a folder or a device, where the previous file would be kept",
             Failure::PathFileAccessError);
    }
    target.backupPath = host::creationPath(inFolder(folder, backupName));
  }
  target.backupShownName = shown(target.backupPath);
}

}  // namespace

InstallTarget lookUpInstallTarget(std::string_view name) {
  InstallTarget target;
  const std::string given(name);
  if (leafOf(given).empty()) {
    refuse(given, "is a folder, not a file", Failure::PathFileAccessError);
  }
  host::Lookup found = host::lookUp(name);
  // Both error branches blame the folder. A file that is merely absent has to arrive with error 0
  // to reach takeNew.
  if (found.error == ENOENT) {
    refuse(folderOf(given), "is not a folder that exists", Failure::PathNotFound);
  }
  if (found.error != 0) {
    const Failure failure = host::failureForErrno(host::Operation::LookUp, found.error);
    refuse(folderOf(given), "cannot be searched (" + std::string(failureMessage(failure)) + ")",
           failure);
  }
  if (found.file) {
    takeExisting(target, *found.file);
  } else {
    takeNew(target, name, found);
  }
  takeBackup(target);
  return target;
}

// The same lookup for callers that handle only a Failure: the refusal's name and wording are
// dropped.
InstallTarget findInstallTarget(std::string_view name) {
  try {
    return lookUpInstallTarget(name);
  } catch (const InstallRefusal& refusal) {
    raiseFailure(refusal.failure);
  }
}

NewFile::NewFile(const InstallTarget& target) {
  // A file-size limit comes back as a short write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  // The temporary file stands in the target's own folder because rename cannot cross file systems.
  // mkostemp overwrites the six X's in this string, which is then the real name.
  std::string name = target.path + ".XXXXXX";
  {
    const SignalsDeferred made;
    file_ = host::FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (!file_.isOpen()) raiseErrno(host::Operation::Open);
    path_ = name;
    leftover_ = std::make_unique<SignalLeftover>(path_);
  }
  // mkostemp creates the file for its owner alone; fchmod sets the wanted mode without the umask
  // taking bits away.
  if (::fchmod(file_.get(), target.mode) != 0) raiseErrno(host::Operation::ReadWrite);
}

// Once the delegated constructor has returned, the object counts as built, so a failure in append
// or finish still runs the destructor, which removes the file.
NewFile::NewFile(const InstallTarget& target, std::string_view bytes) : NewFile(target) {
  append(bytes);
  finish();
}

NewFile::~NewFile() {
  file_.close();
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

void NewFile::append(std::string_view bytes) const {
  if (!host::writeAll(file_.get(), bytes)) raiseErrno(host::Operation::ReadWrite);
}

void NewFile::finish() {
  // The bytes are flushed before any rename, so that a crash cannot leave the final name on a file
  // whose contents never reached the disk. close may overwrite errno, so the error from fsync is
  // saved and takes precedence.
  const bool flushed = ::fsync(file_.get()) == 0;
  const int error = errno;
  const bool closed = file_.close();
  if (!flushed) errno = error;
  if (!flushed || !closed) raiseErrno(host::Operation::ReadWrite);
}

void NewFile::renameOnto(const std::string& to) {
  if (::rename(path_.c_str(), to.c_str()) != 0) raiseErrno(host::Operation::Rename);
  // Set only after the rename succeeded: a failed one leaves the temporary file to the destructor,
  // and after a successful one its old name is no longer this object's to remove.
  installed_ = true;
  leftover_.reset();
}

// The target as it is now: its permissions (changed during an edit, say),
// and its owner and group where this user may give them.
void NewFile::takeOver(const InstallTarget& target) const {
  if (!target.exists) return;
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0) return;  // gone: nothing to take over
  // Looked at again, because write permission may have been withdrawn since the target was looked
  // up.
  if ((info.st_mode & S_IWUSR) == 0) raiseFailure(Failure::PathFileAccessError);
  if (::chmod(path_.c_str(), info.st_mode & 07777) != 0) raiseErrno(host::Operation::ReadWrite);
  struct stat mine {};
  if (::stat(path_.c_str(), &mine) != 0) raiseErrno(host::Operation::ReadWrite);
  if (mine.st_uid == info.st_uid && mine.st_gid == info.st_gid) return;
  // Root edits the file for its owner, who keeps it; anyone else keeps at
  // least the group where it is theirs.
  if (::chown(path_.c_str(), info.st_uid, info.st_gid) != 0) {
    // For root a failed chown is an error. An ordinary user usually may not give a file away, so
    // only the group is tried, with -1 leaving the owner unchanged, and a refusal there is
    // accepted.
    if (::geteuid() == 0) raiseErrno(host::Operation::ReadWrite);
    if (mine.st_gid != info.st_gid) {
      [[maybe_unused]] const int kept = ::chown(path_.c_str(), static_cast<uid_t>(-1), info.st_gid);
    }
  }
  // chown clears the set-id bits: the permissions once more.
  if (::chmod(path_.c_str(), info.st_mode & 07777) != 0) raiseErrno(host::Operation::ReadWrite);
}

void NewFile::install(const InstallTarget& target, std::string_view previous) {
  takeOver(target);
  if (target.exists) {
    // The backup is complete and renamed before the target is touched, so a failure up to there
    // leaves the target in place. It holds the bytes the caller passed, not those read from the
    // disk now.
    NewFile backup(target, previous);
    backup.takeOver(target);
    backup.renameOnto(target.backupPath);
  }
  renameOnto(target.path);
  // The backup lies in this folder too, so one flush covers both renames.
  flushFolder(folderOf(target.path));
}

void NewFile::install(const InstallTarget& target) {
  takeOver(target);
  if (target.exists) {
    NewFile backup(target);
    // Unlike the other overload, this one keeps what the target holds at this moment, read whole
    // into memory.
    host::FileDescriptor file = host::openExistingFile(target.path, host::Access::Read);
    if (!file.isOpen()) raiseErrno(host::Operation::Open);
    const std::optional<std::string> previous = host::readAll(file.get());
    // No value means the read failed; an empty file gives an empty string and so an empty backup.
    if (!previous) raiseErrno(host::Operation::ReadWrite);
    file.close();
    backup.append(*previous);
    backup.finish();
    backup.takeOver(target);
    backup.renameOnto(target.backupPath);
  }
  renameOnto(target.path);
  flushFolder(folderOf(target.path));
}

}  // namespace kavro::tools
