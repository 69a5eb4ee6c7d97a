#pragma once

// The turn of the day: the waiting items whose day has come go into
// NEWS.TXT, the expired ones and those the standing rules send away into the
// archive NEWS.OLD. Every move goes by the item's identity, so that a turn
// stopped between its files is finished by the next one and nothing moves
// twice.

#include <optional>
#include <string>
#include <vector>

#include "common/file_install.h"
#include "common/news_life.h"

namespace kavro::edit {

/// What a turn makes of the folder's files: their new bytes where they
/// change, and one line per item saying what moved.
struct TurnPlan {
  long today = 0;
  std::vector<std::string> moves;
  std::optional<std::string> archive;
  std::optional<std::string> news;
  std::optional<std::string> pending;
  std::size_t newsItems = 0;  ///< in NEWS.TXT after the turn
};

/// Only ever forward: a waiting item comes in or passes straight to the
/// archive, a shown one leaves; an item already where it goes (a stopped
/// turn's) is only taken out of where it was.
TurnPlan planTurn(const tools::NewsFolder& folder, const tools::FolderState& state, long today);

/// One turn, in the order that never leaves an item only in a file about to
/// be replaced: NEWS.OLD, then NEWS.TXT (checked first, and kept as
/// NEWS.BAK), then NEWS.PND. Each file is installed whole by a rename.
class DayTurn {
 public:
  /// Reads the folder (its writer lock held by the caller) and plans.
  DayTurn(const tools::NewsFolder& folder, long today);

  const TurnPlan& plan() const { return plan_; }
  /// The checker's words on the new NEWS.TXT where a run would fail with
  /// it; empty when it may be installed (or does not change).
  const std::string& refusal() const { return refusal_; }

  void installArchive();
  /// Says where the previous NEWS.TXT is kept; empty when unchanged.
  std::string installNews();
  void installPending();

 private:
  const tools::NewsFolder& folder_;
  tools::FolderState state_;
  TurnPlan plan_;
  std::optional<tools::InstallTarget> newsTarget_;
  std::optional<tools::NewFile> newsFile_;
  std::string refusal_;
};

/// A file beside the news that keeps no .BAK (the life file, NEWS.PND,
/// NEWS.OLD), installed whole by a rename; a new one is made in the letter
/// case the path has.
void installBeside(const std::string& path, std::string_view bytes);

/// kavro-edit --today: the whole turn under the folder's writer lock, what
/// moved one line per item on standard output, the life file's findings on
/// standard error. Returns the exit status: 0 made, 1 refused with every
/// file as it was.
int runToday(const std::string& folder, std::optional<tools::CalendarDate> date, bool noWait);

}  // namespace kavro::edit
