/*
 * Reads and replaces whole files for command-line tools and prints their failure reports. Reading
 * and writing both begin with the same name check and lookup, then hand the descriptor to a small
 * owner and move the bytes through host calls. A failed step is raised with the caller's Site, and
 * errno is turned into a failure before unwinding closes the descriptor and might change it. The
 * tool's entry point passes the caught failure on to be printed.
 */
#include "tools/tool_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/host_files.h"

namespace kavro::tools {
namespace {

// Closes on the way out of a failure; the normal path closes by hand to see
// the result.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) host::closeFile(fd_);
  }
  int fd() const { return fd_; }
  bool close() {
    bool closed = host::closeFile(fd_);
    // Forgotten even when closing failed, so that the destructor does not close the same number a
    // second time.
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

// A name that matches nothing is not a failure here: error stays 0 and file is empty, and the
// caller decides what that means.
host::Lookup lookUpOrFail(std::string_view name, Site site) {
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);
  host::Lookup found = host::lookUp(name);
  if (found.error != 0) raiseFailure(host::failureForSearchErrno(found.error), site);
  return found;
}

}  // namespace

std::string readFile(std::string_view name, Site site) {
  host::Lookup found = lookUpOrFail(name, site);
  if (!found.file) {
    raiseFailure(found.occupied ? Failure::PathFileAccessError : Failure::FileNotFound, site);
  }
  OpenFile file(host::openExistingFile(found.file->path, host::Access::Read));
  if (file.fd() < 0) raiseFailure(host::failureForErrno(errno), site);

  std::string bytes;
  char block[65536];
  for (;;) {
    long got = host::readBlock(file.fd(), block, sizeof block);
    if (got < 0) raiseFailure(host::failureForTransferErrno(errno), site);
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  file.close();
  return bytes;
}

void writeFile(std::string_view name, std::string_view bytes, Site site) {
  // A file-size limit comes back as a short write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  host::Lookup found = lookUpOrFail(name, site);
  int fd;
  if (found.file) {
    // The owner's write bit decides, also for root whom the system would let through.
    if (found.file->readOnly) raiseFailure(Failure::PathFileAccessError, site);
    fd = host::openExistingFile(found.file->path, host::Access::Write);
  } else {
    // A hidden name could never be found again.
    if (found.occupied || found.hidden) raiseFailure(Failure::PathFileAccessError, site);
    fd = host::createFile(host::creationPath(name), host::Access::Write);
  }
  OpenFile file(fd);
  if (file.fd() < 0) raiseFailure(host::failureForErrno(errno), site);
  if (found.file && !host::cutToEmpty(file.fd())) {
    raiseFailure(host::failureForTransferErrno(errno), site);
  }

  while (!bytes.empty()) {
    long put = host::writeBlock(file.fd(), bytes.data(), bytes.size());
    if (put < 0) raiseFailure(host::failureForTransferErrno(errno), site);
    // A short write is raised at once, so a nonempty text goes out in a single pass. Empty bytes
    // skip the loop and leave an empty file.
    if (static_cast<std::size_t>(put) < bytes.size()) raiseFailure(Failure::DiskFull, site);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (!file.close()) raiseFailure(host::failureForTransferErrno(errno), site);
}

std::string withExtension(std::string_view name, std::string_view extension) {
  auto point = name.rfind('.');
  auto slash = name.rfind('/');
  // A point before the last slash belongs to a directory: "a.b/C" keeps its whole name and only
  // gains the extension, while "A.B.C" loses just ".C".
  bool hasExtension =
      point != std::string_view::npos && (slash == std::string_view::npos || point > slash);
  std::string result(hasExtension ? name.substr(0, point) : name);
  result += extension;
  return result;
}

int reportToolFailure(std::string_view tool, std::string_view subject, const RunFailure& failure) {
  std::string line(tool);
  line += ": ";
  line += host::upperName(subject);
  line += ": ";
  line += failureMessage(failure.failure);
  line += '\n';
  // Output still buffered goes out first, so that the report follows it when both streams share a
  // destination.
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  return 1;
}

}  // namespace kavro::tools
