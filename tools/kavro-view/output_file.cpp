/*
 * Gathers the output in a temporary file beside the target and renames it over the target at the
 * end, or writes straight into an existing target that is not a regular file. Calls run open,
 * append, commit; without a successful rename the destructor removes the temporary file. An empty
 * newPath_ marks the straight case.
 */
#include "kavro-view/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/tool_signals.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::view {
namespace {

mode_t newFileMode() {
  // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  file_.close();
  if (!installed_ && !newPath_.empty()) ::unlink(newPath_.c_str());
}

bool OutputFile::fail() {
  error_ = std::strerror(errno);
  return false;
}

std::optional<std::string> OutputFile::open() {
  // A file-size limit comes back as a failed write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  struct stat info {};
  mode_t mode = newFileMode();
  target_ = path_;
  if (::stat(path_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      fail();
      return error_;
    }
    if (!S_ISREG(info.st_mode)) {
      // Nothing to keep in a device or a pipe: written as it comes.
      file_ = host::FileDescriptor(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
      if (!file_.isOpen()) fail();
      return file_.isOpen() ? std::nullopt : std::optional(error_);
    }
    char real[PATH_MAX];
    if (::realpath(path_.c_str(), real) == nullptr) {
      fail();
      return error_;
    }
    target_ = real;
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    fail();
    return error_;
  }
  // Hidden beside the target until it is whole.
  std::string name = folderOf(target_) + "/." + leafOf(target_) + ".XXXXXX";
  file_ = host::FileDescriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (!file_.isOpen()) {
    fail();
    return error_;
  }
  // Taken only now, because mkostemp replaces the X's inside name itself.
  newPath_ = name;
  leftover_ = std::make_unique<tools::SignalLeftover>(newPath_);
  // mkostemp creates the file with mode 0600, whatever the target had.
  if (::fchmod(file_.get(), mode) != 0) {
    fail();
    return error_;
  }
  return std::nullopt;
}

bool OutputFile::append(std::string_view bytes) {
  return host::writeAll(file_.get(), bytes) || fail();
}

std::optional<std::string> OutputFile::commit() {
  if (newPath_.empty()) {
    if (!file_.close()) fail();
    return error_.empty() ? std::nullopt : std::optional(error_);
  }
  // The bytes are flushed before the rename, so the target's name is not moved to unwritten data.
  if (::fsync(file_.get()) != 0 || !file_.close() ||
      ::rename(newPath_.c_str(), target_.c_str()) != 0) {
    fail();
    return error_;
  }
  // The temporary name is gone after the rename, so the destructor must not unlink it, even if
  // syncing the folder fails.
  installed_ = true;
  if (!host::syncFolder(folderOf(target_))) {
    fail();
    return error_;
  }
  return std::nullopt;
}

}  // namespace kavro::view
