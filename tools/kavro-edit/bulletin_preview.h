#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_signals.h"

namespace kavro::edit {

/// A private folder in $TMPDIR (or /tmp) where the run's own writer makes
/// bulletins, never the news folder, so that its KAVRO.ANS stays as it is.
/// Removed with what is in it when this goes, and by a signal that ends the
/// tool meanwhile. Failures to make it are raised as the program's.
class PreviewFolder {
 public:
  PreviewFolder();
  ~PreviewFolder();
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;

  const std::string& path() const { return path_; }

  /// The bulletin the run's writer makes of `news` (the news source's bytes
  /// as installed), kept in the folder as `leaf`: its path; nullopt with why
  /// in `why` where the writer fails on it.
  std::optional<std::string> bulletin(std::string_view news, const std::string& leaf,
                                      std::string& why);

 private:
  // The file's path, registered for a signal before it is made.
  std::string registered(const std::string& leaf);

  std::string path_;
  std::vector<std::string> files_;
  std::vector<std::unique_ptr<tools::SignalLeftover>> leftovers_;
};

/// Runs kavro-view (beside the running program) in `folder` with the
/// arguments (names in it, so that it says no temporary path), its text
/// paged with `less -R` where standard output is a terminal, else written
/// there plainly, and waits for it. Interrupt keys meanwhile reach the
/// viewer and the pager, not the tool. Empty once shown, else why not.
std::string showThroughViewer(const std::string& folder, const std::vector<std::string>& arguments);

}  // namespace kavro::edit
