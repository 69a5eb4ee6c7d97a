#include "files/file_services.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "files/text_channel.h"
#include "platform/errno_failure.h"
#include "platform/host_files.h"

namespace kavro {
namespace {

void checkName(std::string_view name, Site site) {
  if (!host::acceptableName(name)) raiseFailure(Failure::BadFileName, site);
}

}  // namespace

int probeFile(std::string_view name, Site site) {
  checkName(name, site);
  // A directory that cannot be searched finds nothing, and that is an answer.
  return host::lookUp(name).file ? 1 : 0;
}

void renameFile(std::string_view oldName, std::string_view newName, Site site) {
  checkName(oldName, site);
  checkName(newName, site);
  if (isOpenOnChannel(oldName) || isOpenOnChannel(newName)) {
    raiseFailure(Failure::FileAlreadyOpen, site);
  }
  host::Lookup from = host::lookUp(oldName);
  if (from.error != 0)
    raiseFailure(host::failureForErrno(host::Operation::LookUp, from.error), site);
  if (!from.file) raiseFailure(Failure::FileNotFound, site);

  // Any entry in any letter case takes the new name; a hidden name is refused too.
  host::Lookup to = host::lookUp(newName);
  if (to.error != 0) raiseFailure(host::failureForErrno(host::Operation::LookUp, to.error), site);
  if (to.file || to.occupied || to.hidden) raiseFailure(Failure::FileAlreadyExists, site);

  if (int error = host::renameWithoutReplacing(from.file->path, host::creationPath(newName))) {
    raiseFailure(host::failureForErrno(host::Operation::Rename, error), site);
  }
}

void deleteFile(std::string_view name, Site site) {
  checkName(name, site);
  std::vector<host::Entry> files = host::matchingEntries(name);
  std::erase_if(files, [](const host::Entry& e) { return e.kind != host::EntryKind::Ordinary; });
  if (files.empty()) raiseFailure(Failure::FileNotFound, site);
  if (isOpenOnChannel(name)) raiseFailure(Failure::FileAlreadyOpen, site);
  // Every spelling that matches goes. A read-only one stops all before any
  // goes; a removal the system refuses stops the rest, the earlier ones gone.
  if (std::any_of(files.begin(), files.end(), [](const host::Entry& e) { return e.readOnly; })) {
    raiseFailure(Failure::PathFileAccessError, site);
  }
  for (const host::Entry& file : files) {
    if (!host::removeFile(file.path))
      raiseFailure(host::failureForErrno(host::Operation::Delete, errno), site);
  }
}

}  // namespace kavro
