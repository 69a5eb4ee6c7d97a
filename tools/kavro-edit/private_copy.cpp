/*
 * Keeps the text being edited in a temporary file of its own, which an editor can open by its
 * path. The constructor makes the file, registers it for removal on a signal and writes the first
 * text; handOver() then ends that registration, and read() fetches what was saved. Failures come
 * out as exceptions, and the destructor does not delete the file, so discard() has to be called to
 * remove it.
 */
#include "kavro-edit/private_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "common/visible_text.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::edit {

PrivateCopy::PrivateCopy(std::string_view leaf, std::string_view text) {
  const char* variable = std::getenv("TMPDIR");
  const bool named = variable != nullptr && *variable != '\0';
  const std::string folder = named ? variable : "/tmp";
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "-" + string.
  std::string suffix = "-";
  suffix += leaf;
  path_ = folder;
  path_ += "/kavro-edit-XXXXXX";
  path_ += suffix;
  // Made and registered as one, for a signal that comes meanwhile.
  const tools::SignalsDeferred deferred;
  // mkostemps replaces the six X's inside path_ itself, so path_ holds the real name afterwards.
  // The suffix length tells it how many bytes follow them: 9 for "-NEWS.TXT".
  host::FileDescriptor made(::mkostemps(path_.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!made.isOpen()) {
    const int error = errno;
    std::string why = "the private copy cannot be made in " + tools::visibleText(folder);
    if (named) why += " (TMPDIR)";
    why += error == ENOENT || error == ENOTDIR
               ? ": it is not a folder that exists"
               : ": " + std::string(
                            failureMessage(host::failureForErrno(host::Operation::Open, error)));
    throw std::runtime_error(why);
  }
  made.close();
  leftover_ = std::make_unique<tools::SignalLeftover>(path_);
  write(text);
}

void PrivateCopy::write(std::string_view text) const {
  host::FileDescriptor file = host::openExistingFile(path_, host::Access::Write);
  // Each step runs only if the one before succeeded; the file is emptied first so that a shorter
  // text leaves no tail of the longer one.
  bool written = file.isOpen() && host::cutToEmpty(file.get()) && host::writeAll(file.get(), text);
  const int error = errno;
  if (file.isOpen() && !file.close()) written = false;
  if (!written) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, error));
}

std::string PrivateCopy::read() const {
  std::optional<std::string> text = host::readWholeFile(path_);
  // An editor may delete or rename the file it was given, so this case gets a message of its own.
  if (!text && errno == ENOENT) throw std::runtime_error("the editor removed its copy " + path_);
  if (!text) raiseFailure(host::failureForErrno(host::Operation::Open, errno));
  return *text;
}

bool PrivateCopy::exists() const { return ::access(path_.c_str(), F_OK) == 0; }

void PrivateCopy::discard() const { ::unlink(path_.c_str()); }

}  // namespace kavro::edit
