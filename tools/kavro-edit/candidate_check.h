#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::edit {

/// Which of the checker's rules a file takes, by its name.
enum class SourceKind { News, Header, Footer };
SourceKind sourceKindOf(std::string_view name);

/// One of the checker's findings on an edited file, its words made visible.
struct Finding {
  long line = 0;          ///< 0 for the file or its folder as a whole
  bool failsRun = false;  ///< else a warning: the run goes on
  bool blocks = false;    ///< the edit makes the run fail: not installed
  std::string text;
  std::string remedy;
};

/// The checker's findings on the new file written beside the target, named
/// as the target, and for news a warning for each title the box cuts. Only what the text itself
/// makes fail blocks: a finding on the folder (a read-only KAVRO.ANS) is the same before and after
/// the edit.
std::vector<Finding> checkCandidate(const std::string& candidatePath, SourceKind kind,
                                    std::string_view shownName);

/// The findings, one or two lines each, as kavro-check words them, each
/// wrapped to 80 columns.
std::string describeFindings(const std::vector<Finding>& findings, std::string_view shownName);

/// The line broken at spaces to fit 80 columns, its continuations indented;
/// a word longer than that stays whole. Ends with a line end.
std::string wrapped(std::string_view line, std::size_t indent);

}  // namespace kavro::edit
