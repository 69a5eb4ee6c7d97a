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

void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

/// The last life line of an identity (an item given a span twice keeps the later one).
const tools::LifeSpan* spanOf(const tools::LifeFile& life, const std::string& identity) {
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

}  // namespace

TurnPlan planTurn(const tools::NewsFolder& folder, const tools::FolderState& state, long today) {
  TurnPlan plan;
  plan.today = today;
  const std::string news = tools::NewsFolder::shown(folder.news);
  const std::string pending = tools::NewsFolder::shown(folder.pending);
  const std::string archive = tools::NewsFolder::shown(folder.archive);

  std::set<std::string> inNews;
  std::set<std::string> inArchive;
  for (const tools::StoredRecord& r : state.news.records) inNews.insert(r.identity);
  for (const tools::StoredRecord& r : state.archive.records) inArchive.insert(r.identity);

  tools::StoredRecords newArchive = state.archive;
  bool archiveChanged = false;
  const auto toArchive = [&](const tools::StoredRecord& record, const std::string& from,
                             const std::string& why) {
    if (!inArchive.insert(record.identity).second) {
      plan.moves.push_back(from + ": " + itemWords(record) + " is in " + archive +
                           " already (a turn that was stopped); taken out of " + from + ".");
      return;
    }
    newArchive.records.insert(newArchive.records.begin() + static_cast<long>(tools::placeByDate(
                                                               newArchive, record.dateLine, today)),
                              record);
    archiveChanged = true;
    plan.moves.push_back(from + " -> " + archive + ": " + itemWords(record) + ", " + why + ".");
  };

  // The shown items, each with where it came from.
  struct Shown {
    tools::StoredRecord record;
    bool fromPending;
  };
  std::vector<Shown> shown;
  bool newsChanged = false;
  for (const tools::StoredRecord& record : state.news.records) {
    const tools::LifeSpan* span = spanOf(state.life, record.identity);
    if (span && span->until && *span->until < today) {
      toArchive(record, news, "shown until " + tools::isoDate(*span->until));
      newsChanged = true;
      continue;
    }
    shown.push_back({record, false});
  }

  tools::StoredRecords newPending;
  newPending.tail = state.pending.tail;
  bool pendingChanged = false;
  for (const tools::StoredRecord& record : state.pending.records) {
    const tools::LifeSpan* span = spanOf(state.life, record.identity);
    if (!span || span->from > today) {
      newPending.records.push_back(record);
      continue;
    }
    pendingChanged = true;
    if (span->until && *span->until < today) {
      toArchive(record, pending,
                joined({"its days ", tools::isoDate(span->from), " to ",
                        tools::isoDate(*span->until), " passed while it waited"}));
      continue;
    }
    if (inNews.contains(record.identity)) {
      plan.moves.push_back(
          joined({pending, ": ", itemWords(record), " is in ", news,
                  " already (a turn that was stopped); taken out of ", pending, "."}));
      continue;
    }
    inNews.insert(record.identity);
    // In its place among the shown ones, newest first by the date line.
    tools::StoredRecords now;
    for (const Shown& s : shown) now.records.push_back(s.record);
    const std::size_t at = tools::placeByDate(now, record.dateLine, today);
    shown.insert(shown.begin() + static_cast<long>(at), Shown{record, true});
    newsChanged = true;
  }

  // The standing rules, for the items without a last day of their own.
  const auto ruled = [&](const tools::StoredRecord& record) {
    const tools::LifeSpan* span = spanOf(state.life, record.identity);
    return !(span && span->until);
  };
  std::vector<bool> leaves(shown.size(), false);
  std::vector<std::string> reasons(shown.size());
  if (const std::optional<int> maxAge = state.life.rules.maxAge) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::optional<long> day = tools::dateLineDay(shown[i].record.dateLine, today);
      if (ruled(shown[i].record) && day && today - *day > *maxAge) {
        leaves[i] = true;
        reasons[i] = "older than " + std::to_string(*maxAge) + " days (max-age " +
                     std::to_string(*maxAge) + ")";
      }
    }
  }
  if (const std::optional<int> keep = state.life.rules.keep) {
    std::vector<std::pair<long, std::size_t>> dated;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::optional<long> day = tools::dateLineDay(shown[i].record.dateLine, today);
      if (day && !leaves[i]) dated.emplace_back(*day, i);
    }
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t rank = static_cast<std::size_t>(*keep); rank < dated.size(); ++rank) {
      const std::size_t i = dated[rank].second;
      if (!ruled(shown[i].record)) continue;
      leaves[i] = true;
      reasons[i] =
          "not among the " + std::to_string(*keep) + " newest (keep " + std::to_string(*keep) + ")";
    }
  }

  tools::StoredRecords newNews;
  newNews.tail = state.news.tail;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Shown& s = shown[i];
    if (leaves[i]) {
      toArchive(s.record, s.fromPending ? pending : news, reasons[i]);
      newsChanged = newsChanged || !s.fromPending;
      continue;
    }
    if (s.fromPending) {
      const tools::LifeSpan* span = spanOf(state.life, s.record.identity);
      plan.moves.push_back(
          joined({pending, " -> ", news, ": ", itemWords(s.record), ", shown from ",
                  tools::isoDate(span->from),
                  span->until ? " until " + tools::isoDate(*span->until) : "", "."}));
    }
    newNews.records.push_back(s.record);
  }
  plan.newsItems = newNews.records.size();
  if (archiveChanged) plan.archive = tools::joinRecords(newArchive);
  if (newsChanged) plan.news = tools::joinRecords(newNews);
  if (pendingChanged) plan.pending = tools::joinRecords(newPending);
  return plan;
}

void installBeside(const std::string& path, std::string_view bytes) {
  tools::InstallTarget target = tools::findInstallTarget(path);
  const bool existed = target.exists;
  if (!existed) target.path = folderOf(target.path) + "/" + leafOf(path);
  // No .BAK: that name is NEWS.TXT's. The file keeps its owner where this
  // user may give it.
  target.exists = false;
  tools::NewFile file(target, bytes);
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
  if (plan_.pending) tools::lookUpInstallTarget(folder_.pending);
  if (!plan_.news) return;
  newsTarget_ = tools::findInstallTarget(folder_.news);
  newsFile_.emplace(*newsTarget_, *plan_.news);
  std::vector<Finding> findings =
      checkCandidate(newsFile_->path(), SourceKind::News, newsTarget_->shownName);
  bool blocked = false;
  for (const Finding& f : findings) blocked = blocked || f.blocks;
  if (blocked) refusal_ = describeFindings(findings, tools::NewsFolder::shown(folder_.news));
}

void DayTurn::installArchive() {
  if (plan_.archive) installBeside(folder_.archive, *plan_.archive);
}

std::string DayTurn::installNews() {
  if (!newsFile_) return "";
  newsFile_->install(*newsTarget_, state_.newsBytes);
  return newsTarget_->exists ? tools::visibleText(leafOf(newsTarget_->backupShownName)) : "";
}

void DayTurn::installPending() {
  if (plan_.pending) installBeside(folder_.pending, *plan_.pending);
}

int runToday(const std::string& folderPath, std::optional<tools::CalendarDate> date, bool noWait) {
  const long today = tools::dayNumber(date.value_or(tools::today()));
  const std::string day = tools::isoDate(today);
  if (const std::string why = tools::notAFolder(folderPath); !why.empty()) {
    say(stderr, "kavro-edit: " + tools::visibleText(folderPath) + " " + why + "; nothing done.\n");
    return 1;
  }
  char real[PATH_MAX];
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
    DayTurn turn(folder, today);
    if (!turn.refusal().empty()) {
      say(stderr, "kavro-edit: the turn of " + day +
                      " is not made: the checker finds that a run would fail with the new " +
                      newsName + ".\n" + turn.refusal() +
                      "kavro-edit: every file stays as it was.\n");
      return 1;
    }
    std::string out;
    for (const std::string& move : turn.plan().moves) out += "kavro-edit: " + move + "\n";
    begun = true;
    turn.installArchive();
    const std::string kept = turn.installNews();
    turn.installPending();
    const TurnPlan& plan = turn.plan();
    out += "kavro-edit: the turn of " + day + ": ";
    out += plan.moves.empty() ? "nothing to move" : items(plan.moves.size()) + " moved";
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
    say(stdout, out);
    std::string findings;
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
