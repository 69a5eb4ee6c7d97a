/*
 * Adds a news item that has a life span, and sets the standing rules in the life file. addWithLife
 * converts the title, then goes by the first day: an item due today or earlier takes addShownNow,
 * which lets runEdit install it and then adds its life line; a later one takes addWaiting, which
 * builds the record, checks the waiting file with it and installs that file and the life file. The
 * folder's lock is held from reading a file here to installing it, but not while the operator
 * types the body.
 */
#include "kavro-edit/life_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "common/editor_text.h"
#include "common/file_install.h"
#include "common/news_folder_lock.h"
#include "common/tool_signals.h"
#include "common/visible_text.h"
#include "kavro-edit/candidate_check.h"
#include "kavro-edit/day_turn.h"
#include "kavro-edit/editor_command.h"
#include "news/news_reader.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

void say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string realFolder(const std::string& folder) {
  // Resolves links, so that one folder reached by two paths gives the lock one name. A folder that
  // cannot be resolved is used as written.
  char real[PATH_MAX];
  return ::realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
}

std::string spanWords(const tools::LifeSpan& span) {
  return "shown from " + tools::isoDate(span.from) +
         (span.until ? " until " + tools::isoDate(*span.until) : " with no last day");
}

/// The body from standard input, or at a terminal typed in the editor in a
/// copy that stays (its name in `kept`) until the item is written.
std::optional<std::string> readBody(std::string& kept) {
  if (::isatty(STDIN_FILENO) != 1) {
    std::string body;
    char block[65536];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) body.append(block, got);
    std::string lf;
    for (std::size_t i = 0; i < body.size(); ++i) {
      // Only a CR before an LF goes: "a\r\nb" becomes "a\nb", while a CR alone stays in the text.
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
      lf += body[i];
    }
    return lf;
  }
  const char* variable = std::getenv("TMPDIR");
  std::string path = std::string(variable != nullptr && *variable != '\0' ? variable : "/tmp") +
                     "/kavro-edit-XXXXXX-ITEM.TXT";
  // mkostemps fills in the six X in place, so path is the real name afterwards; 9 is the length of
  // "-ITEM.TXT", which stays as it is.
  host::FileDescriptor made(::mkostemps(path.data(), 9, O_CLOEXEC));
  if (!made.isOpen()) throw std::runtime_error("the item's copy cannot be made: " + path);
  made.close();
  kept = path;
  const tools::SignalLine line("kavro-edit: nothing written. The text is kept in " + path);
  const std::string how = runEditor(editorCommand(), path);
  if (!how.empty()) {
    say(stderr, "kavro-edit: " + how + "; nothing written. The text is kept in " + path + "\n");
    return std::nullopt;
  }
  return tools::readIfThere(path);
}

/// Its day has come: an --add as any other, then its life line.
int addShownNow(const EditRequest& request, tools::LifeSpan span, const std::string& folderPath,
                const std::string& lifeName) {
  EditRequest now = request;
  // Without --date the date line shows the first day, which may lie before today, not the day of
  // the call.
  if (!now.date) now.date = tools::dateOfDay(span.from);
  // runEdit takes the folder's lock itself, so it runs before the lock below is taken; a status
  // other than 0 is passed on as it is.
  if (const int status = runEdit(now); status != 0) return status;
  const host::FolderLock lock =
      tools::lockNewsFolder("kavro-edit", realFolder(folderPath), request.noWait);
  const tools::NewsFolder folder(folderPath);
  const tools::StoredRecords news = tools::splitRecords(tools::readIfThere(folder.news));
  const tools::StoredRecord* added = nullptr;
  // Looks where runEdit put the item: at the end with --last, else at the start. Another writer
  // may have come in between the two locks, so the title is compared before the span is tied to
  // this record.
  if (!news.records.empty()) added = request.last ? &news.records.back() : &news.records.front();
  if (added == nullptr || added->title != span.title) {
    say(stderr, "kavro-edit: the new item is not where it was put in " +
                    tools::NewsFolder::shown(folder.news) + ", so it has no life span; " +
                    lifeName + " stays as it was.\n");
    return 1;
  }
  span.identity = added->identity;
  installBeside(folder.life, tools::withSpan(tools::readIfThere(folder.life), span));
  say(stdout, "kavro-edit: " + tools::NewsFolder::shown(folder.life) + ": \"" +
                  tools::visibleText(span.title) + "\" " + spanWords(span) + ".\n");
  return 0;
}

/// The waiting item's body in code page 437, or nullopt once said why not.
/// `kept` names the typed copy, if any.
std::optional<std::string> waitingBody(std::string& kept) {
  const std::optional<std::string> body = readBody(kept);
  if (!body) return std::nullopt;
  const std::string keptWords = kept.empty() ? "" : " The text is kept in " + kept;
  // Tested on the text as typed, so the line number is the one the operator sees. It also ensures
  // that the record built in addWaiting splits into one item.
  if (const std::optional<std::size_t> line = tools::terminatorLineIn(*body)) {
    say(stderr, "kavro-edit: line " + std::to_string(*line) +
                    " of the item's body begins with \"/***/\", which would end the record "
                    "there and make the rest a record of its own; nothing written." +
                    keptWords + "\n");
    return std::nullopt;
  }
  const tools::FromEditor bodyBytes = tools::fromEditorText(*body);
  if (!bodyBytes.problems.empty()) {
    std::string text =
        "kavro-edit: the item's body is not written: code page 437 cannot "
        "hold these characters." +
        keptWords + "\n";
    for (const tools::TextProblem& p : bodyBytes.problems) {
      text += "  body " + tools::describeProblem(p) + "\n";
    }
    say(stderr, text);
    return std::nullopt;
  }
  return bodyBytes.bytes;
}

/// Whether the waiting file with these bytes passes the checker, read as
/// NEWS.TXT will be once the item is in it; says why not.
bool pendingPasses(const tools::NewsFolder& folder, const std::string& pendingBytes,
                   const std::string& kept) {
  const std::string keptWords = kept.empty() ? "" : " The text is kept in " + kept;
  tools::InstallTarget target = tools::findInstallTarget(folder.pending);
  const tools::NewFile candidate(target, pendingBytes);
  bool blocked = false;
  const std::vector<Finding> findings =
      checkCandidate(candidate.path(), SourceKind::News, tools::NewsFolder::shown(folder.pending));
  // Findings that do not block let the item through and are not shown; once one blocks, the whole
  // list is printed.
  for (const Finding& f : findings) blocked = blocked || f.blocks;
  if (!blocked) return true;
  say(stderr,
      "kavro-edit: the item is not written: the checker finds that a run would "
      "fail with it.\n" +
          describeFindings(findings, tools::NewsFolder::shown(folder.pending)) + keptWords +
          (kept.empty() ? "" : "\n"));
  return false;
}

/// Its day is still to come: the item waits in the pending file, with its
/// life line.
int addWaiting(const EditRequest& request, tools::LifeSpan span, const std::string& folderPath,
               long today) {
  std::string kept;
  const std::optional<std::string> body = waitingBody(kept);
  if (!body) return 1;
  const host::FolderLock lock =
      tools::lockNewsFolder("kavro-edit", realFolder(folderPath), request.noWait);
  const tools::NewsFolder folder(folderPath);
  const std::string newsBytes = tools::readIfThere(folder.news);
  // The first line of NEWS.TXT serves as the pattern for the new date line; an empty file gives an
  // empty pattern.
  const std::string layout = newsBytes.substr(0, newsBytes.find_first_of("\r\n"));
  std::string record =
      tools::dateLineFor(request.date.value_or(tools::dateOfDay(span.from)), layout) + "\r\n" +
      span.title + "\r\n" + *body;
  // The terminator needs a line of its own. With an empty body the record already ends in the
  // title's CR LF, so nothing is added.
  if (!record.ends_with("\r\n")) record += "\r\n";
  record += kRecordTerminator;
  record += "\r\n";
  // The new record goes through the same split as a stored one, so its identity is worked out the
  // same way; the life line is matched by it.
  tools::StoredRecords item = tools::splitRecords(record);
  span.identity = item.records.front().identity;

  tools::StoredRecords pending = tools::splitRecords(tools::readIfThere(folder.pending));
  const std::size_t at = tools::placeByDate(pending, item.records.front().dateLine, today);
  pending.records.insert(pending.records.begin() + static_cast<long>(at), item.records.front());
  const std::string pendingBytes = tools::joinRecords(pending);
  if (!pendingPasses(folder, pendingBytes, kept)) return 1;
  const std::string lifeBytes = tools::readIfThere(folder.life);
  {
    // A signal between the two installs would leave a waiting item without its life line, so it is
    // put off until both are done.
    const tools::SignalsDeferred deferred;
    installBeside(folder.pending, pendingBytes);
    installBeside(folder.life, tools::withSpan(lifeBytes, span));
  }
  // The typed copy goes only after both installs; the earlier ways out leave it for the operator.
  if (!kept.empty()) ::unlink(kept.c_str());
  say(stdout, "kavro-edit: \"" + tools::visibleText(span.title) + "\" waits in " +
                  tools::NewsFolder::shown(folder.pending) + ", " + spanWords(span) + ".\n");
  return 0;
}

}  // namespace

tools::LifeSpan spanFor(const LifeRequest& life, long today) {
  tools::LifeSpan span;
  span.from = life.from ? tools::dayNumber(*life.from) : today;
  if (life.until) span.until = tools::dayNumber(*life.until);
  // Both ends count: 7 days from 2026-12-24 end on 2026-12-30, and 1 day ends on the first day
  // itself.
  if (life.days) span.until = span.from + *life.days - 1;
  return span;
}

int addWithLife(const EditRequest& request, const LifeRequest& life) {
  const long today = tools::dayNumber(tools::today());
  tools::LifeSpan span = spanFor(life, today);
  const std::string folderPath = folderOf(request.name);
  const tools::NewsFolder names(folderPath);
  const std::string lifeName = tools::NewsFolder::shown(names.life);
  std::string why;
  try {
    const tools::FromEditor title = tools::fromEditorText(request.title);
    if (!title.problems.empty()) {
      say(stderr, "kavro-edit: the title: " + tools::describeProblem(title.problems.front()) +
                      "; nothing written.\n");
      return 1;
    }
    // Kept in code page 437, the form in which addShownNow compares it with the file and
    // addWaiting writes it.
    span.title = title.bytes;
    if (span.from <= today) return addShownNow(request, span, folderPath, lifeName);
    return addWaiting(request, span, folderPath, today);
  } catch (...) {
    why = tools::whatWentWrong(std::current_exception());
  }
  say(stderr, "kavro-edit: " + why + "; nothing written.\n");
  return 1;
}

int setRules(const std::string& folderPath, std::optional<int> keep, std::optional<int> maxAge,
             bool noWait) {
  // Taken before the read, so a writer that takes the same lock cannot change the life file
  // between reading and installing.
  const host::FolderLock lock = tools::lockNewsFolder("kavro-edit", realFolder(folderPath), noWait);
  std::string why;
  try {
    const tools::NewsFolder folder(folderPath);
    const std::string lifeBytes = tools::readIfThere(folder.life);
    tools::StandingRules rules = tools::parseLifeFile(lifeBytes).rules;
    const auto set = [](std::optional<int>& rule, std::optional<int> given) {
      // Not given leaves the rule, 0 drops it, another number replaces it. From keep 20 and
      // max-age 90, --keep none leaves max-age 90.
      if (given) rule = *given == 0 ? std::nullopt : given;
    };
    set(rules.keep, keep);
    set(rules.maxAge, maxAge);
    installBeside(folder.life, tools::withRules(lifeBytes, rules));
    std::string words;
    if (rules.keep) words += "keep " + std::to_string(*rules.keep);
    if (rules.maxAge) {
      if (!words.empty()) words += ", ";
      words += "max-age " + std::to_string(*rules.maxAge);
    }
    say(stdout, "kavro-edit: " + tools::NewsFolder::shown(folder.life) + ": the standing rules: " +
                    (words.empty() ? std::string("none") : words) + ".\n");
    return 0;
  } catch (...) {
    why = tools::whatWentWrong(std::current_exception());
  }
  say(stderr, "kavro-edit: " + why + "; the life file stays as it was.\n");
  return 1;
}

}  // namespace kavro::edit
