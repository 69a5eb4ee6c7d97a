/*
 * Reads a news folder and prints its items as a table or as JSON. runList reads the state and
 * hands it to listTable or listJson, which both walk the rows of rowsOf, so the two forms show the
 * same items in the same order. Rows only point into that state and into the file names the caller
 * holds, so both must outlive them. The text is built whole before any of it is written, so a
 * failed read puts nothing on standard output.
 */
#include "kavro-edit/item_list.h"

#include <cstdio>
#include <new>

#include "common/visible_text.h"
#include "console/utf8.h"
#include "platform/failure.h"

namespace kavro::edit {
namespace {

struct Row {
  const char* state;
  const std::string* file;
  const tools::StoredRecord* record;
  // Null where the life file has no span for the item; the table then shows "-" and the JSON null.
  const tools::LifeSpan* span;
};

std::vector<Row> rowsOf(const tools::FolderState& state, const std::string& news,
                        const std::string& pending, const std::string& archive) {
  std::vector<Row> rows;
  const auto add = [&](const tools::StoredRecords& records, const char* what,
                       const std::string& file) {
    for (const tools::StoredRecord& record : records.records) {
      const tools::LifeSpan* found = nullptr;
      for (const tools::LifeSpan& span : state.life.spans) {
        // No break: where two spans share an identity, the later one counts.
        if (span.identity == record.identity) found = &span;
      }
      rows.push_back({what, &file, &record, found});
    }
  };
  add(state.news, "shown", news);
  add(state.pending, "waiting", pending);
  add(state.archive, "archived", archive);
  return rows;
}

/// The first `width` characters of UTF-8 text, "…" where it is cut.
std::string fitted(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isUtf8Continuation(text[i])) continue;
    // Only the first byte of a character is counted, so no character is split. With width 10,
    // "2026-12-24" reaches its tenth character at its end and is returned whole; an eleventh
    // character makes it the first nine and "…", still ten.
    if (++characters == width) {
      std::size_t end = i + 1;
      while (end < text.size() && isUtf8Continuation(text[end])) ++end;
      if (end == text.size()) return text;
      return text.substr(0, i) + "\u2026";
    }
  }
  return text;
}

std::string padded(const std::string& text, std::size_t width) {
  const std::size_t characters = utf8Characters(text);
  // Text already at or over the width gets no padding; the test keeps the unsigned difference from
  // wrapping around.
  return text + std::string(characters < width ? width - characters : 0, ' ');
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// No day gives a bare null, not a quoted word. A plain day number converts to a filled optional,
// so first_day can use this too.
std::string jsonDay(const std::optional<long>& day) {
  return day ? jsonString(tools::isoDate(*day)) : "null";
}

// The names come back through pointers because the rows keep the addresses of the caller's
// strings; the life file's name is the result, which listJson drops.
std::string names(const tools::NewsFolder& folder, std::string* news, std::string* pending,
                  std::string* archive) {
  *news = tools::NewsFolder::shown(folder.news);
  *pending = tools::NewsFolder::shown(folder.pending);
  *archive = tools::NewsFolder::shown(folder.archive);
  return tools::NewsFolder::shown(folder.life);
}

}  // namespace

std::string listTable(const tools::NewsFolder& folder, const tools::FolderState& state) {
  std::string news;
  std::string pending;
  std::string archive;
  const std::string life = names(folder, &news, &pending, &archive);
  // 10 + 12 + 12 + 12 columns before the title, 34 for it: 80 in all.
  std::string out = "state     date line   first day   last day    title\n";
  std::size_t counts[3] = {0, 0, 0};
  for (const Row& row : rowsOf(state, news, pending, archive)) {
    const std::string first = row.span ? tools::isoDate(row.span->from) : "-";
    // A span with no last day shows "-" here but still has its first day.
    const std::string last = row.span && row.span->until ? tools::isoDate(*row.span->until) : "-";
    std::string line =
        padded(row.state, 10) + padded(fitted(tools::visibleText(row.record->dateLine), 10), 12) +
        padded(first, 12) + padded(last, 12) + fitted(tools::visibleText(row.record->title), 34);
    while (line.ends_with(' ')) line.pop_back();
    out += line + "\n";
    // Told apart by the address of the name string, not by its text, so rowsOf must be given these
    // very variables.
    ++counts[row.file == &news ? 0 : row.file == &pending ? 1 : 2];
  }
  out += "\n" + news + ": " + std::to_string(counts[0]) + " shown; " + pending + ": " +
         std::to_string(counts[1]) + " waiting; " + archive + ": " + std::to_string(counts[2]) +
         " archived.\n";
  const tools::StandingRules& rules = state.life.rules;
  out += life + ": standing rules: ";
  // Comes out as "none", "keep 20", "max-age 90" or "keep 20, max-age 90".
  if (!rules.keep && !rules.maxAge) out += "none";
  if (rules.keep) out += "keep " + std::to_string(*rules.keep);
  if (rules.keep && rules.maxAge) out += ", ";
  if (rules.maxAge) out += "max-age " + std::to_string(*rules.maxAge);
  out += ".\n";
  for (const std::string& finding : tools::lifeFindings(folder, state)) out += finding + "\n";
  return out;
}

std::string listJson(const tools::NewsFolder& folder, const tools::FolderState& state) {
  std::string news;
  std::string pending;
  std::string archive;
  names(folder, &news, &pending, &archive);
  std::string out = "{\"items\": [";
  bool first = true;
  for (const Row& row : rowsOf(state, news, pending, archive)) {
    // The separator goes before each item, so no comma follows the last one; with no items the
    // list closes as [].
    out += first ? "\n" : ",\n";
    first = false;
    out += "  {\"state\": " + jsonString(row.state) + ", \"file\": " + jsonString(*row.file) +
           ", \"line\": " + std::to_string(row.record->line) +
           ", \"date_line\": " + jsonString(tools::visibleText(row.record->dateLine)) +
           ", \"title\": " + jsonString(tools::visibleText(row.record->title)) +
           ", \"identity\": " + jsonString(row.record->identity) +
           ", \"first_day\": " + (row.span ? jsonDay(row.span->from) : "null") +
           ", \"last_day\": " + (row.span ? jsonDay(row.span->until) : "null") + "}";
  }
  out += first ? "],\n" : "\n],\n";
  const tools::StandingRules& rules = state.life.rules;
  out += " \"rules\": {\"keep\": " + (rules.keep ? std::to_string(*rules.keep) : "null") +
         ", \"max_age\": " + (rules.maxAge ? std::to_string(*rules.maxAge) : "null") + "},\n";
  out += " \"findings\": [";
  first = true;
  for (const std::string& finding : tools::lifeFindings(folder, state)) {
    out += (first ? "" : ", ") + jsonString(finding);
    first = false;
  }
  return out + "]}\n";
}

int runList(const std::string& folderPath, bool json) {
  std::string why = tools::notAFolder(folderPath);
  // A path that is no folder is turned down with its own reason before anything is read.
  if (!why.empty()) {
    std::fprintf(stderr, "kavro-edit: %s %s; nothing listed.\n",
                 tools::visibleText(folderPath).c_str(), why.c_str());
    return 1;
  }
  try {
    const tools::NewsFolder folder(folderPath);
    const tools::FolderState state = tools::readFolderState(folder);
    const std::string out = json ? listJson(folder, state) : listTable(folder, state);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const RunFailure& failure) {
    why = failureMessage(failure.failure);
  } catch (const std::bad_alloc&) {
    why = "Out of memory";
  }
  std::fprintf(stderr, "kavro-edit: %s; nothing listed.\n", why.c_str());
  return 1;
}

}  // namespace kavro::edit
