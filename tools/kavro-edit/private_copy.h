#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/tool_signals.h"

namespace kavro::edit {

/// The operator's copy in $TMPDIR (or /tmp), readable by the owner alone.
/// Kept unless discarded, so that no edit is ever lost.
class PrivateCopy {
 public:
  /// A copy named after the leaf, holding the text; a failure to make it
  /// says where and why.
  PrivateCopy(std::string_view leaf, std::string_view text);

  /// From now on the copy is the operator's: the editor may save work in
  /// it, and its recovery files name it. A signal keeps it.
  void handOver() { leftover_.reset(); }

  const std::string& path() const { return path_; }

  void write(std::string_view text) const;
  std::string read() const;
  bool exists() const;
  void discard() const;

 private:
  std::string path_;
  // Until handed over, a signal removes the copy.
  std::unique_ptr<tools::SignalLeftover> leftover_;
};

}  // namespace kavro::edit
