/*
 * Makes the daily turn of a news folder: waiting items come into the news, and ended or surplus
 * ones go to the archive. The plan is worked out in memory from the folder's state, and the new
 * news is written beside the old and checked before a file is replaced. Installing goes archive,
 * news, pending, so that an item stands in its new file before it leaves its old one. A turn
 * stopped in between leaves an item in two files, and the next turn knows it by its identity and
 * takes out the extra one. The folder stays locked meanwhile.
 */
#include "kavro-edit/day_turn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <new>
#include <set>

#include "common/news_folder_lock.h"
#include "common/tool_signals.h"
#include "common/visible_text.h"
#include "kavro-edit/candidate_check.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

/// The parts as one text, built in place.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// Flushed at once, so that lines sent to standard output and standard error appear in the order of
// the calls.
void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

/// The last life line of an identity (an item given a span twice keeps the later one).
const tools::LifeSpan* spanOf(const tools::LifeFile& life, const std::string& identity) {
  // The result points into life.spans, so it holds only while that life file is unchanged. Null
  // means the identity has no life line.
  const tools::LifeSpan* found = nullptr;
  for (const tools::LifeSpan& span : life.spans) {
    if (span.identity == identity) found = &span;
  }
  return found;
}

std::string itemWords(const tools::StoredRecord& record) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "\"" + string.
  std::string words = "\"";
  words += tools::visibleText(record.title);
  words += "\" (";
  words += tools::visibleText(record.dateLine);
  words += ")";
  return words;
}

std::string items(std::size_t count) {
  return count == 1 ? "1 item" : std::to_string(count) + " items";
}

/// A shown item, with where it came from.
struct Shown {
  tools::StoredRecord record;
  // Decides which file a move line names as the item's source.
  bool fromPending;
};

/// planTurn's steps, on the files as the turn leaves them.
class TurnPlanner {
 public:
  // Keeps a reference to the state, which must outlive the planner. The new archive starts as a
  // copy of the present one and gains items from there.
  TurnPlanner(const tools::NewsFolder& folder, const tools::FolderState& state, long today)
      : state_(state),
        today_(today),
        news_(tools::NewsFolder::shown(folder.news)),
        pending_(tools::NewsFolder::shown(folder.pending)),
        archive_(tools::NewsFolder::shown(folder.archive)),
        newArchive_(state.archive) {
    plan_.today = today;
    // These identities show later whether a stopped turn has already put an item in its new file.
    for (const tools::StoredRecord& r : state.news.records) inNews_.insert(r.identity);
    for (const tools::StoredRecord& r : state.archive.records) inArchive_.insert(r.identity);
  }

  /// The shown items past their last day go to the archive.
  void takeOutEndedNews() {
    for (const tools::StoredRecord& record : state_.news.records) {
      const tools::LifeSpan* span = spanOf(state_.life, record.identity);
      // The last day itself still counts: with until 100 the item is shown on day 100 and leaves
      // on day 101. Items without a last day stay here and are left to the standing rules in
      // finish.
      if (span && span->until && *span->until < today_) {
        toArchive(record, news_, "shown until " + tools::isoDate(*span->until));
        newsChanged_ = true;
        continue;
      }
      shown_.push_back({record, false});
    }
  }

  /// The waiting items whose first day has come join the shown ones, or go
  /// to the archive where their days passed while they waited.
  void bringInPending() {
    // The tail is carried over, so that rewriting the file for a moved item does not drop it.
    newPending_.tail = state_.pending.tail;
    for (const tools::StoredRecord& record : state_.pending.records) {
      const tools::LifeSpan* span = spanOf(state_.life, record.identity);
      // An item without a life line goes on waiting, as nothing says when it starts. With from 100
      // it waits on day 99 and comes in on day 100.
      if (!span || span->from > today_) {
        newPending_.records.push_back(record);
        continue;
      }
      pendingChanged_ = true;
      // This happens when no turn was made during the item's days: with 100 to 105 and a turn on
      // day 106 it goes straight to the archive.
      if (span->until && *span->until < today_) {
        toArchive(record, pending_,
                  joined({"its days ", tools::isoDate(span->from), " to ",
                          tools::isoDate(*span->until), " passed while it waited"}));
        continue;
      }
      // The copy in the news is kept and this one is dropped by not adding it to newPending_. As
      // identities are added below, a second copy within the pending file is caught as well.
      if (inNews_.contains(record.identity)) {
        plan_.moves.push_back(
            joined({pending_, ": ", itemWords(record), " is in ", news_,
                    " already (a turn that was stopped); taken out of ", pending_, "."}));
        continue;
      }
      inNews_.insert(record.identity);
      // In its place among the shown ones, newest first by the date line.
      tools::StoredRecords now;
      // The list is built anew for each item, because an item inserted before it shifts the
      // places.
      for (const Shown& s : shown_) now.records.push_back(s.record);
      const std::size_t at = tools::placeByDate(now, record.dateLine, today_);
      shown_.insert(shown_.begin() + static_cast<long>(at), Shown{record, true});
      newsChanged_ = true;
    }
  }

  /// The standing rules send shown items to the archive; the rest is the
  /// new news. The plan, with each file that changes.
  TurnPlan finish() {
    // From here shown_ keeps its size and order, so both lists can go by its indexes. Max-age runs
    // before keep, which counts only the items that max-age leaves in place.
    leaves_.assign(shown_.size(), false);
    reasons_.assign(shown_.size(), std::string());
    if (const std::optional<int> maxAge = state_.life.rules.maxAge) applyMaxAge(*maxAge);
    if (const std::optional<int> keep = state_.life.rules.keep) applyKeep(*keep);
    tools::StoredRecords newNews;
    newNews.tail = state_.news.tail;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const Shown& s = shown_[i];
      if (leaves_[i]) {
        toArchive(s.record, s.fromPending ? pending_ : news_, reasons_[i]);
        newsChanged_ = newsChanged_ || !s.fromPending;
        continue;
      }
      if (s.fromPending) {
        // Not null here: bringInPending lets an item through to shown_ only when it has a span.
        const tools::LifeSpan* span = spanOf(state_.life, s.record.identity);
        plan_.moves.push_back(
            joined({pending_, " -> ", news_, ": ", itemWords(s.record), ", shown from ",
                    tools::isoDate(span->from),
                    span->until ? " until " + tools::isoDate(*span->until) : "", "."}));
      }
      newNews.records.push_back(s.record);
    }
    // Counted even when the news file does not change, for the summary.
    plan_.newsItems = newNews.records.size();
    // A text is set only for a file that changes; an unset one tells DayTurn to leave that file
    // alone.
    if (archiveChanged_) plan_.archive = tools::joinRecords(newArchive_);
    if (newsChanged_) plan_.news = tools::joinRecords(newNews);
    if (pendingChanged_) plan_.pending = tools::joinRecords(newPending_);
    return plan_;
  }

 private:
  /// The standing rules hold for the items without a last day of their own.
  bool ruled(const tools::StoredRecord& record) const {
    // A span that has a first day but no last day still leaves the item under the rules.
    const tools::LifeSpan* span = spanOf(state_.life, record.identity);
    return !(span && span->until);
  }

  void applyMaxAge(int maxAge) {
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const std::optional<long> day = tools::dateLineDay(shown_[i].record.dateLine, today_);
      // An item whose date line gives no day is left in place. With max-age 30 on day 1000, an
      // item of day 970 is exactly 30 days old and stays; one of day 969 leaves.
      if (ruled(shown_[i].record) && day && today_ - *day > maxAge) {
        leaves_[i] = true;
        reasons_[i] = "older than " + std::to_string(maxAge) + " days (max-age " +
                      std::to_string(maxAge) + ")";
      }
    }
  }

  void applyKeep(int keep) {
    // Items without a readable day, and those max-age has already taken, use up no place among the
    // newest.
    std::vector<std::pair<long, std::size_t>> dated;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const std::optional<long> day = tools::dateLineDay(shown_[i].record.dateLine, today_);
      if (day && !leaves_[i]) dated.emplace_back(*day, i);
    }
    // Newest first; items of the same day keep their order in the list, so the lower ones leave
    // first.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // With keep 2 and days 40, 30, 20 and 10, ranks 2 and 3 are up, so 20 and 10 leave. If the
    // item of day 20 has a last day of its own it stays, and 10 still leaves. With no more dated
    // items than keep, the loop does not run.
    for (std::size_t rank = static_cast<std::size_t>(keep); rank < dated.size(); ++rank) {
      const std::size_t i = dated[rank].second;
      if (!ruled(shown_[i].record)) continue;
      leaves_[i] = true;
      reasons_[i] =
          "not among the " + std::to_string(keep) + " newest (keep " + std::to_string(keep) + ")";
    }
  }

  void toArchive(const tools::StoredRecord& record, const std::string& from,
                 const std::string& why) {
    // The insertion is also the test: an identity that is already there gets no second copy, only
    // a line saying that it leaves its source file.
    if (!inArchive_.insert(record.identity).second) {
      plan_.moves.push_back(from + ": " + itemWords(record) + " is in " + archive_ +
                            " already (a turn that was stopped); taken out of " + from + ".");
      return;
    }
    // The place is looked up in the archive as it stands now, with the items added earlier in this
    // turn.
    newArchive_.records.insert(
        newArchive_.records.begin() +
            static_cast<long>(tools::placeByDate(newArchive_, record.dateLine, today_)),
        record);
    archiveChanged_ = true;
    plan_.moves.push_back(from + " -> " + archive_ + ": " + itemWords(record) + ", " + why + ".");
  }

  const tools::FolderState& state_;
  const long today_;
  const std::string news_;
  const std::string pending_;
  const std::string archive_;
  TurnPlan plan_;
  std::set<std::string> inNews_;
  std::set<std::string> inArchive_;
  tools::StoredRecords newArchive_;
  tools::StoredRecords newPending_;
  std::vector<Shown> shown_;
  std::vector<bool> leaves_;
  std::vector<std::string> reasons_;
  bool archiveChanged_ = false;
  bool newsChanged_ = false;
  bool pendingChanged_ = false;
};

}  // namespace

// Changes no file. The order matters: ended items must be gone before waiting ones are placed
// among the shown, and the rules need the complete list.
TurnPlan planTurn(const tools::NewsFolder& folder, const tools::FolderState& state, long today) {
  TurnPlanner planner(folder, state, today);
  planner.takeOutEndedNews();
  planner.bringInPending();
  return planner.finish();
}

void installBeside(const std::string& path, std::string_view bytes) {
  tools::InstallTarget target = tools::findInstallTarget(path);
  // Remembered because target.exists is set to false below even for a file that is there, which is
  // how the backup is left out.
  const bool existed = target.exists;
  // A new file takes its name from the path as asked for, in the folder that the target gives.
  if (!existed) target.path = folderOf(target.path) + "/" + leafOf(path);
  // No .BAK: that name is NEWS.TXT's. The file keeps its owner where this
  // user may give it.
  target.exists = false;
  tools::NewFile file(target, bytes);
  // If the owner may not be given, the second call leaves it (-1) and sets just the group. The
  // mode is copied only when one of them worked, since its group rights are meant for that group.
  // It comes after chown, which can clear mode bits, and before install, so the file appears with
  // its rights already set.
  if (existed && (::chown(file.path().c_str(), target.owner, target.group) == 0 ||
                  ::chown(file.path().c_str(), static_cast<uid_t>(-1), target.group) == 0)) {
    ::chmod(file.path().c_str(), target.mode);
  }
  file.install(target, "");
}

DayTurn::DayTurn(const tools::NewsFolder& folder, long today)
    : folder_(folder),
      state_(tools::readFolderState(folder)),
      plan_(planTurn(folder, state_, today)) {
  // What keeps a file from being replaced is found before anything is.
  if (plan_.archive) tools::lookUpInstallTarget(folder_.archive);
  // Only the lookup's failure matters here; installBeside finds the target again later.
  if (plan_.pending) tools::lookUpInstallTarget(folder_.pending);
  // Without new news there is nothing to check: newsFile_ stays empty and installNews does
  // nothing.
  if (!plan_.news) return;
  newsTarget_ = tools::findInstallTarget(folder_.news);
  // Written beside the target now and put in place by installNews, so the checker reads the same
  // file that is installed.
  newsFile_.emplace(*newsTarget_, *plan_.news);
  std::vector<Finding> findings =
      checkCandidate(newsFile_->path(), SourceKind::News, newsTarget_->shownName);
  bool blocked = false;
  // One blocking finding refuses the whole turn, and the refusal then lists the warnings too.
  // Without one, the findings are dropped here and refusal_ stays empty.
  for (const Finding& f : findings) blocked = blocked || f.blocks;
  if (blocked) refusal_ = describeFindings(findings, tools::NewsFolder::shown(folder_.news));
}

void DayTurn::installArchive() {
  if (plan_.archive) installBeside(folder_.archive, *plan_.archive);
}

std::string DayTurn::installNews() {
  if (!newsFile_) return "";
  newsFile_->install(*newsTarget_, state_.newsBytes);
  // The name of the backup for the summary, or empty where there was no earlier news file to keep.
  return newsTarget_->exists ? tools::visibleText(leafOf(newsTarget_->backupShownName)) : "";
}

void DayTurn::installPending() {
  if (plan_.pending) installBeside(folder_.pending, *plan_.pending);
}

namespace {

/// "kavro-edit: the turn of DAY: N items moved; NEWS.TXT holds M items.",
/// once the turn is made.
std::string turnSummary(const std::string& day, const TurnPlan& plan,
                        const tools::NewsFolder& folder, const std::string& kept) {
  const std::string newsName = tools::NewsFolder::shown(folder.news);
  std::string out = "kavro-edit: the turn of " + day + ": ";
  // Counts the plan's move lines, so an item merely taken out as a duplicate counts as moved too.
  out += plan.moves.empty() ? "nothing to move" : items(plan.moves.size()) + " moved";
  // Looked up after installing, so a news file that this turn has just made is found.
  if (!host::lookUp(folder.news).file) {
    out += "; there is no " + newsName + ", without which a run makes no bulletin";
  } else {
    out += "; " + newsName + " holds " +
           (plan.newsItems == 0 ? std::string("no items, and a run makes a bulletin of its "
                                              "heading line alone")
                                : items(plan.newsItems));
  }
  if (!kept.empty()) out += " (the previous file kept as " + kept + ")";
  out += ".\n";
  return out;
}

}  // namespace

// Returns 0 once the turn is made, also when there was nothing to move, and 1 when it is refused
// or fails.
int runToday(const std::string& folderPath, std::optional<tools::CalendarDate> date, bool noWait) {
  const long today = tools::dayNumber(date.value_or(tools::today()));
  const std::string day = tools::isoDate(today);
  if (const std::string why = tools::notAFolder(folderPath); !why.empty()) {
    say(stderr, "kavro-edit: " + tools::visibleText(folderPath) + " " + why + "; nothing done.\n");
    return 1;
  }
  char real[PATH_MAX];
  // The resolved path makes two spellings of one folder, such as one through a symbolic link, lock
  // the same place. If it cannot be resolved, the path is used as given.
  const std::string lockFolder =
      ::realpath(folderPath.c_str(), real) != nullptr ? std::string(real) : folderPath;
  const host::FolderLock lock = tools::lockNewsFolder("kavro-edit", lockFolder, noWait);
  std::string why;
  bool begun = false;  // a file may be installed already
  try {
    const tools::NewsFolder folder(folderPath);
    const std::string newsName = tools::NewsFolder::shown(folder.news);
    const tools::SignalLine stopped("kavro-edit: the turn of " + day +
                                    " was stopped; every file is whole, and the next "
                                    "kavro-edit --today finishes it.");
    // Reading, planning and checking happen in this constructor; an exception from it finds begun
    // still false, so the message says that the files stay as they were.
    DayTurn turn(folder, today);
    if (!turn.refusal().empty()) {
      say(stderr, "kavro-edit: the turn of " + day +
                      " is not made: the checker finds that a run would fail with the new " +
                      newsName + ".\n" + turn.refusal() +
                      "kavro-edit: every file stays as it was.\n");
      return 1;
    }
    std::string out;
    // Collected now but printed after the last install, so that a turn which fails midway does not
    // report moves it has not completed.
    for (const std::string& move : turn.plan().moves) out += "kavro-edit: " + move + "\n";
    // Set before the first install, since a failure inside it may come after a file was replaced.
    begun = true;
    turn.installArchive();
    const std::string kept = turn.installNews();
    turn.installPending();
    say(stdout, out + turnSummary(day, turn.plan(), folder, kept));
    std::string findings;
    // The folder is read again, so the findings are about the files as the turn left them. They go
    // to standard error and do not change the exit status.
    for (const std::string& line : tools::lifeFindings(folder, tools::readFolderState(folder))) {
      findings += "kavro-edit: " + line + "\n";
    }
    say(stderr, findings);
    return 0;
  } catch (...) {
    why = tools::whatWentWrong(std::current_exception());
  }
  say(stderr, "kavro-edit: the turn of " + day +
                  (begun ? " is not finished: " + why +
                               "; every file is whole, and the next kavro-edit --today finishes it."
                         : " is not made: " + why + "; every file stays as it was.") +
                  "\n");
  return 1;
}

}  // namespace kavro::edit
