/*
 * Reads and writes whole files for the tools and reports their failures. Both directions open
 * through one helper, and a failed step is raised with the caller's site, so there is no status to
 * check. The report function turns such a failure into a line on standard error and an exit
 * status.
 */
#include "common/tool_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "common/tool_main.h"
#include "platform/ascii_text.h"
#include "platform/errno_failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::tools {
namespace {

host::NamedFile openOrFail(std::string_view name, host::Access access, Site site) {
  host::NamedFile file = host::openNamedFile(name, access);
  if (file.failure) raiseFailure(*file.failure, site);
  return file;
}

}  // namespace

std::string readFile(std::string_view name, Site site) {
  host::FileDescriptor file = openOrFail(name, host::Access::Read, site).file;

  std::optional<std::string> bytes = host::readAll(file.get());
  if (!bytes) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  file.close();
  return std::move(*bytes);
}

void writeFile(std::string_view name, std::string_view bytes, Site site) {
  // A file-size limit comes back as a short write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  host::NamedFile opened = openOrFail(name, host::Access::Write, site);
  host::FileDescriptor& file = opened.file;
  // The old contents go only once the open has succeeded; a failure after this can leave the file
  // empty or partly written.
  if (opened.existed && !host::cutToEmpty(file.get())) {
    raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  }

  if (!host::writeAll(file.get(), bytes)) {
    raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
  }
  // Closing can bring up a late write error, so its result counts here.
  if (!file.close()) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno), site);
}

int reportToolFailure(std::string_view tool, std::string_view subject, const RunFailure& failure) {
  std::string line(tool);
  line += ": ";
  line += asciiUpper(subject);
  line += ": ";
  line += failureMessage(failure.failure);
  line += '\n';
  // Pending output goes first, so the message follows it where both streams share a terminal.
  flushText(stdout);
  std::fputs(line.c_str(), stderr);
  return 1;
}

}  // namespace kavro::tools
