#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_signals.h"

// What a compile check makes in its temporary folder: KAVRO.MEC as a run's
// splice makes it, the converter's KAVRO.ANS, and links to the tool files and
// to the files the statements name, so that the compiler meets them there as
// in the news folder.

namespace kavro::check {

/// One statement file as the run reads it.
struct Statements {
  std::string name;  ///< as the folder spells it
  std::string path;
  std::string bytes;
  std::vector<std::string> lines;  ///< as readLine gives them
};

/// Where a line of the made KAVRO.MEC came from (lines end at LF, as a
/// compiler that counts lines counts them).
struct Origin {
  const Statements* file = nullptr;  ///< null: the bulletin or the closing statement
  long line = 0;
};

/// A private folder, removed when the check ends in any way: a signal that
/// ends the tool removes the files it knows of and then the folder. Its path
/// is empty when it could not be made (errno says why).
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

  /// A file of the folder that a signal is to remove, before it is made.
  void add(std::string_view name);

 private:
  std::string path_;
  std::vector<std::unique_ptr<tools::SignalLeftover>> leftovers_;
};

/// header.mec or footer.mec where the run's probe finds it in the folder
/// (which ends in a slash, or is empty), its bytes read from `replacement`
/// where that is given; nullopt when there is none or it cannot be read.
std::optional<Statements> findStatements(const std::string& folder, std::string_view name,
                                         const std::string* replacement);

/// KAVRO.ANS for the converter, a bulletin of one plain line; false when it
/// cannot be made.
bool writeBulletinList(const TemporaryFolder& temp);

/// KAVRO.MEC as the run's splice makes it, and where each of its lines
/// came from. Throws RunFailure as the run's channels do.
std::vector<Origin> makeSource(const std::string& temp, const Statements* header,
                               const Statements* footer);

/// The tool file's spellings that the interpreter's search would meet in
/// the folder (its name without the extension, with each that it tries),
/// linked into the temporary folder under the same names, so that the
/// compiler is found there as in the folder and starts there.
void linkToolFiles(const std::string& folder, TemporaryFolder& temp, std::string_view tool);

/// The files that copy and include statements name (in lower case, from
/// the news folder, as the compiler opens them), linked into the temporary
/// folder, so that the compiler finds them there as in a run.
void linkNamedFiles(const std::string& folder, TemporaryFolder& temp);

}  // namespace kavro::check
