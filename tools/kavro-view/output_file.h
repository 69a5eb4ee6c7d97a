#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"

namespace kavro::tools {
class SignalLeftover;
}

namespace kavro::view {

/// An output the viewer replaces only when it is whole: the bytes go to a
/// new file beside it, which is flushed and renamed over it at the end, so
/// that a full disk or a signal leaves the earlier file byte for byte. A
/// link is followed and the file it points to replaced; a device or a pipe
/// (/dev/stdout) is written straight. The path is used as given.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Nothing when it is ready for the bytes, else why not.
  std::optional<std::string> open();
  /// False once a write failed; `error` then says why.
  bool append(std::string_view bytes);
  /// Flushes and installs the new file; nothing on success, else why not
  /// (the earlier file then stays as it was).
  std::optional<std::string> commit();
  /// Why the last step failed.
  const std::string& error() const { return error_; }

 private:
  bool fail();
  std::string path_;
  std::string target_;   // the file replaced: the path, a link followed
  std::string newPath_;  // the file beside it, "" when written straight
  host::FileDescriptor file_;
  std::unique_ptr<tools::SignalLeftover> leftover_;
  std::string error_;
  bool installed_ = false;
};

}  // namespace kavro::view
