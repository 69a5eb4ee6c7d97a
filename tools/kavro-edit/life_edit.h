#pragma once

// The edits of the life file: an item added with a life span (into NEWS.TXT
// when its day has come, else to wait in NEWS.PND), and the folder's
// standing rules.

#include <optional>

#include "common/news_life.h"
#include "kavro-edit/edit_session.h"

namespace kavro::edit {

/// What --from, --until and --days ask for.
struct LifeRequest {
  std::optional<tools::CalendarDate> from;
  std::optional<tools::CalendarDate> until;
  std::optional<int> days;
};

/// The first and last day an item is shown, seen from today: from today
/// unless --from; until --until, or for --days N the N days from the first.
tools::LifeSpan spanFor(const LifeRequest& life, long today);

/// kavro-edit --add with a life span. An item whose first day has come is
/// added to NEWS.TXT as any --add adds it, then given its life line; one
/// whose day has not come goes into NEWS.PND, in its place by its date
/// line, and gets its life line. Returns the exit status.
int addWithLife(const EditRequest& request, const LifeRequest& life);

/// kavro-edit --keep and --max-age: the standing rules set in the life
/// file (a rule given as 0, "none", is dropped), every other line as it was.
int setRules(const std::string& folder, std::optional<int> keep, std::optional<int> maxAge,
             bool noWait);

}  // namespace kavro::edit
