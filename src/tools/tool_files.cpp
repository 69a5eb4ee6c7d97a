#include "tools/tool_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/host_files.h"

namespace kavro::tools {
namespace {

// The tools work on plain names of the current directory only, as the
// program hands them over; a path would bypass the letter-case rules.
void requirePlainName(std::string_view name, Site site) {
  if (name.empty() || name.find('/') != std::string_view::npos) {
    raiseFailure(Failure::BadFileName, site);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now so that a failing close is seen; EINTR is not retried.
  int release() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

int openRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string readFile(std::string_view name, Site site) {
  requirePlainName(name, site);
  auto found = host::findOrdinaryFile(name);
  if (!found) raiseFailure(Failure::FileNotFound, site);
  Descriptor file(openRetrying(*found, O_RDONLY));
  if (file.get() < 0) raiseFailure(host::failureForErrno(errno), site);

  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raiseFailure(host::failureForErrno(errno), site);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void writeFile(std::string_view name, std::string_view bytes, Site site) {
  requirePlainName(name, site);
  // A file-size limit should come back as a short write, not end the tool.
  std::signal(SIGXFSZ, SIG_IGN);

  std::string path;
  int flags = O_WRONLY | O_TRUNC;
  if (auto entry = host::findEntry(name)) {
    if (entry->kind != host::EntryKind::Ordinary || entry->readOnly) {
      raiseFailure(Failure::PathFileAccessError, site);
    }
    path = entry->name;
  } else {
    path = host::upperName(name);
    flags |= O_CREAT;
  }
  Descriptor file(openRetrying(path, flags));
  if (file.get() < 0) raiseFailure(host::failureForErrno(errno), site);

  while (!bytes.empty()) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raiseFailure(host::failureForErrno(errno), site);
    if (n == 0) raiseFailure(Failure::DiskFull, site);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (file.release() != 0 && errno != EINTR) raiseFailure(host::failureForErrno(errno), site);
}

std::string withExtension(std::string_view name, std::string_view extension) {
  auto point = name.rfind('.');
  std::string result(point == std::string_view::npos ? name : name.substr(0, point));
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
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  return 1;
}

}  // namespace kavro::tools
