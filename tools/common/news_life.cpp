/*
 * Reads a news folder's life file, builds new text for it, and ties its lines to the records in
 * the news, pending and archive files. splitRecords cuts a file into records and hashes an
 * identity from each one's text; the spans from parseLifeFile name the same identities, so an item
 * edited by hand loses its span. Dates become day numbers, which compare directly. NewsFolder
 * finds the four paths, readFolderState loads them, and lifeFindings reports spans and pending
 * items that have no partner. joinRecords, withSpan and withRules return text; nothing here writes
 * to disk.
 */
#include "common/news_life.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "common/visible_text.h"
#include "news/news_reader.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::tools {
namespace {

/// The parts as one text, built in place.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits only and does not check for overflow; the callers here pass at most five digits.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The month is checked first because it indexes kDays.
bool validDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

// An empty folder or "." gives the bare leaf, and a folder that already ends in a slash gets no
// second one.
std::string inFolder(const std::string& folder, std::string_view leaf) {
  if (folder.empty() || folder == ".") return std::string(leaf);
  return folder + (folder.ends_with('/') ? "" : "/") + std::string(leaf);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool hasUpper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

constexpr std::string_view kLifeHead =
    "; The life spans of the news items in NEWS.TXT, the waiting ones in NEWS.PND\r\n"
    "; and the archived ones in NEWS.OLD, and the folder's standing rules.\r\n"
    "; An item: FIRST-DAY LAST-DAY IDENTITY TITLE (days as YYYY-MM-DD, \"-\" for\r\n"
    "; no last day; the identity is that of the item's date line, title and body\r\n"
    "; as written; the title is only for reading). Rules: \"keep N\", \"max-age DAYS\".\r\n";

// Layout and digits are checked before number reads them. A day the calendar lacks, such as
// 2023-02-29, gives nullopt as well.
std::optional<long> isoDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!allDigits(text.substr(0, 4)) || !allDigits(text.substr(5, 2)) ||
      !allDigits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const CalendarDate date{number(text.substr(0, 4)), number(text.substr(5, 2)),
                          number(text.substr(8, 2))};
  if (!validDate(date.year, date.month, date.day)) return std::nullopt;
  return dayNumber(date);
}

/// The lines of the life file without their ends (CR LF or LF).
std::vector<std::string> lifeLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Blank lines are kept, so that an index plus one is the line number. A line end at the very end
  // of the bytes starts no further line.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    std::string_view line =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Splits at spaces into at most `most` words, the last of which takes the whole rest of the line,
// spaces included. With 4, "2024-01-05 - 0123456789abcdef My title" gives "My title" as the fourth
// word. The views point into line, which must outlive them.
std::vector<std::string_view> words(std::string_view line, std::size_t most) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size() && out.size() + 1 < most) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) return out;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size()) out.push_back(line.substr(at));
  return out;
}

// Goes by the first word alone, so a rule with a number that cannot be read counts too, and
// withRules replaces it.
bool isRuleLine(std::string_view line) {
  const std::vector<std::string_view> w = words(line, 3);
  return !w.empty() && (w[0] == "keep" || w[0] == "max-age");
}

}  // namespace

// Days from the civil calendar (proleptic Gregorian), after H. Hinnant.
long dayNumber(const CalendarDate& date) {
  // The year is counted from March, which puts a leap day at its end; January and February belong
  // to the year before.
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long m = date.month;
  // The months are numbered from March as 0, and (153 * m + 2) / 5 gives the days before each: 0,
  // 31, 61, 92 and so on.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. For 2024-03-01, era
  // is 5, yoe 24, doy 0 and doe 8766, so the result is 730485 + 8766 - 719468 = 19783.
  return era * 146097 + doe - 719468;
}

// The inverse of dayNumber, step by step: 19783 gives day 739251, era 5, doe 8766, yoe 24 and doy
// 0, which is 2024-03-01.
CalendarDate dateOfDay(long day) {
  day += 719468;
  const long era = (day >= 0 ? day : day - 146096) / 146097;
  const long doe = day - era * 146097;
  // The leap days passed so far in the era are taken out, which leaves years of 365 days to divide
  // by.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

std::string isoDate(long day) {
  const CalendarDate date = dateOfDay(day);
  char text[16];
  // The remainder keeps the year to the four digits that isoDay reads back.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year % 10000, date.month, date.day);
  return text;
}

// Cuts the bytes into finished records and a tail, so that the records' bytes followed by the tail
// are the input again. The tail holds an unfinished record, if there is one, and what stands from
// the end-of-data mark on.
StoredRecords splitRecords(std::string_view bytes) {
  StoredRecords file;
  const std::size_t dataEnd = std::min(bytes.find('\x1a'), bytes.size());
  std::size_t pos = 0;
  std::size_t lineNumber = 1;
  // One line from pos: its text, and pos moved past its end.
  const auto readLine = [&](std::string_view& text) {
    // A line ends at a CR, and a LF right after it is taken along; a lone LF stays part of the
    // text. Without a CR before the end of the data, the line runs up to there.
    const std::size_t cr = bytes.find('\r', pos);
    if (cr == std::string_view::npos || cr >= dataEnd) {
      text = bytes.substr(pos, dataEnd - pos);
      pos = dataEnd;
      return;
    }
    text = bytes.substr(pos, cr - pos);
    pos = cr + 1;
    if (pos < dataEnd && bytes[pos] == '\n') ++pos;
  };
  while (pos < dataEnd) {
    const std::size_t start = pos;
    const std::size_t startLine = lineNumber;
    std::string_view dateLine;
    std::string_view title;
    std::vector<std::string> body;
    readLine(dateLine);
    bool complete = false;
    std::size_t lines = 1;
    // The first two lines are taken as date and title whatever they hold; only from the third line
    // on does a terminator end the record.
    if (pos < dataEnd) {
      readLine(title);
      ++lines;
      while (pos < dataEnd) {
        std::string_view line;
        readLine(line);
        ++lines;
        if (isRecordTerminator(line)) {
          complete = true;
          break;
        }
        body.emplace_back(line);
      }
    }
    // The data ended before a terminator came, so pos goes back to where this record began and its
    // lines fall to the tail. Blank lines after the last record end up there too.
    if (!complete) {
      pos = start;
      break;
    }
    lineNumber += lines;
    StoredRecord record;
    record.bytes = std::string(bytes.substr(start, pos - start));
    record.dateLine = std::string(dateLine);
    record.title = std::string(title);
    record.line = startLine;
    // The terminator line is not part of the identity, nor are the line ends, so a record that
    // moves to another file keeps its identity.
    record.identity = identityOf(dateLine, title, body);
    file.records.push_back(std::move(record));
  }
  file.tail = std::string(bytes.substr(pos));
  return file;
}

std::string joinRecords(const StoredRecords& file) {
  std::string out;
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const std::string& bytes = file.records[i].bytes;
    out += bytes;
    // The last record of a file may lack a line end after its terminator. Once another record
    // follows it, that one's date line would run on from the terminator, so a CR LF goes between;
    // at the end of the list the bytes stay as they were.
    const bool ended = bytes.ends_with('\r') || bytes.ends_with("\r\n");
    if (!ended && i + 1 < file.records.size()) out += "\r\n";
  }
  return out + file.tail;
}

// Gives 16 lower-case hexadecimal digits, the form parseLifeFile asks for. The life file stores
// this value, so a change to the hash or to what is fed to it would cut existing spans off from
// their items.
std::string identityOf(std::string_view dateLine, std::string_view title,
                       const std::vector<std::string>& body) {
  // FNV-1a, 64 bits: enough to tell an operator's items apart.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto feed = [&hash](std::string_view bytes) {
    for (char c : bytes) {
      // The cast matters for bytes from 0x80 up: where char is signed they would be widened with
      // ones and change the upper bits of the hash.
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
    // A line end is mixed in after each part, so that "ab" and "c" do not hash like "a" and "bc".
    hash ^= '\n';
    hash *= 0x100000001b3ULL;
  };
  feed(dateLine);
  feed(title);
  for (const std::string& line : body) feed(line);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Reads a day and month of two digits each with one character between them, then a year of two or
// four digits if there is one. A year with another number of digits is treated as missing. The
// result is nullopt when the line does not begin this way or the day does not exist.
std::optional<long> dateLineDay(std::string_view line, long today) {
  if (line.size() < 5 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[3]) ||
      !isDigit(line[4])) {
    return std::nullopt;
  }
  const int day = number(line.substr(0, 2));
  const int month = number(line.substr(3, 2));
  const int thisYear = dateOfDay(today).year;
  std::size_t digits = 0;
  if (line.size() >= 8 && !isDigit(line[5])) {
    while (6 + digits < line.size() && isDigit(line[6 + digits])) ++digits;
  }
  if (digits == 4) {
    const int year = number(line.substr(6, 4));
    if (!validDate(year, month, day)) return std::nullopt;
    return dayNumber({year, month, day});
  }
  if (digits == 2) {
    const int base = thisYear - 50;
    // Picks the year with these last two digits from the hundred that start 50 years ago. In 2024
    // base is 1974: "93" gives 1974 + 19 = 1993, "74" gives 1974 and "73" gives 2073. Adding 100
    // before the second remainder makes up for a negative first one.
    const int year = base + ((number(line.substr(6, 2)) - base) % 100 + 100) % 100;
    if (!validDate(year, month, day)) return std::nullopt;
    return dayNumber({year, month, day});
  }
  // No year: the latest such day up to today (a 29 February up to 8 years back).
  for (int year = thisYear; year > thisYear - 9; --year) {
    // Skips years without this day, which matters for 29 February; a day such as 31-02 fails in
    // each year and ends in nullopt.
    if (!validDate(year, month, day)) continue;
    const long found = dayNumber({year, month, day});
    // On 2024-03-01 the line "05-11" is first tried as 2024-11-05, which is still to come, and
    // then found as 2023-11-05.
    if (found <= today) return found;
  }
  return std::nullopt;
}

// Gives the index at which to insert a record into a list that runs from newest to oldest. An
// unreadable date line goes to the end.
std::size_t placeByDate(const StoredRecords& file, std::string_view dateLine, long today) {
  const std::optional<long> day = dateLineDay(dateLine, today);
  if (!day) return file.records.size();
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const std::optional<long> other = dateLineDay(file.records[i].dateLine, today);
    // Strictly older, so a new item goes behind those of its own day: among 5, 2 and 1 March, an
    // item of 2 March gets index 2. Records without a readable date are passed over.
    if (other && *other < *day) return i;
  }
  return file.records.size();
}

// Reads line by line and does not stop at a bad one: it adds a message with the line number to
// unreadable and goes on. Each line ends up as a rule, a span, a message or, if blank or a
// comment, nothing.
LifeFile parseLifeFile(std::string_view bytes) {
  LifeFile file;
  const std::vector<std::string> lines = lifeLines(bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (line.find_first_not_of(' ') == std::string_view::npos || line.starts_with(';')) continue;
    // There is at least one word, as blank lines were skipped above, so w[0] exists. Four words
    // keep a title with spaces in one piece.
    const std::vector<std::string_view> w = words(line, 4);
    if (w[0] == "keep" || w[0] == "max-age") {
      const bool keep = w[0] == "keep";
      // The length is tested before number is called, so a long run of digits cannot overflow the
      // int.
      if (w.size() != 2 || !allDigits(w[1]) || w[1].size() > 5 || number(w[1]) < 1) {
        file.unreadable.push_back(where + "\"" + std::string(w[0]) + "\" wants a number of " +
                                  (keep ? "items" : "days") + " from 1 to 99999");
        continue;
      }
      (keep ? file.rules.keep : file.rules.maxAge) = number(w[1]);
      // When a rule stands in the file twice, the later valid line wins.
      continue;
    }
    LifeSpan span;
    span.line = i + 1;
    const std::optional<long> from = isoDay(w[0]);
    if (!from) {
      file.unreadable.push_back(where + "the first day is not a date written YYYY-MM-DD");
      continue;
    }
    span.from = *from;
    if (w.size() < 3) {
      file.unreadable.push_back(where + "it wants a first day, a last day and an identity");
      continue;
    }
    // With "-" the span keeps no last day, which is how an open end is stored.
    if (w[1] != "-") {
      span.until = isoDay(w[1]);
      if (!span.until) {
        file.unreadable.push_back(where +
                                  "the last day is not a date written YYYY-MM-DD, nor \"-\"");
        continue;
      }
      // The same day twice is allowed and makes a span of one day.
      if (*span.until < span.from) {
        file.unreadable.push_back(where + "the last day is before the first");
        continue;
      }
    }
    // Only lower-case digits pass, as identityOf writes them; the comparison with a record is by
    // text, so an upper-case identity would match nothing.
    if (w[2].size() != 16 || w[2].find_first_not_of("0123456789abcdef") != std::string::npos) {
      file.unreadable.push_back(where + "the identity is not 16 hexadecimal digits");
      continue;
    }
    span.identity = std::string(w[2]);
    if (w.size() > 3) span.title = std::string(w[3]);
    file.spans.push_back(std::move(span));
  }
  return file;
}

// Writes the fields in the order parseLifeFile reads them. The title must be a single line, since
// a line end in it would begin a new entry.
std::string lifeLine(const LifeSpan& span) {
  return isoDate(span.from) + " " + (span.until ? isoDate(*span.until) : "-") + " " +
         span.identity + " " + span.title;
}

// Adds the span at the end and leaves the existing text as it is, including comments and lines
// that could not be read. A new file gets the explaining head first.
std::string withSpan(std::string_view lifeBytes, const LifeSpan& span) {
  std::string out = lifeBytes.empty() ? std::string(kLifeHead) : std::string(lifeBytes);
  if (!out.empty() && !out.ends_with('\n')) out += "\r\n";
  return out + lifeLine(span) + "\r\n";
}

// Replaces the rule lines and copies the others unchanged. Old rule lines are dropped wherever
// they stand, so a rule that is not set in rules disappears from the file.
std::string withRules(std::string_view lifeBytes, const StandingRules& rules) {
  std::string out;
  std::string ruleLines;
  if (rules.keep) ruleLines += "keep " + std::to_string(*rules.keep) + "\r\n";
  if (rules.maxAge) ruleLines += "max-age " + std::to_string(*rules.maxAge) + "\r\n";
  if (lifeBytes.empty()) return std::string(kLifeHead) + ruleLines;
  // The rules where the first rule line stood, or after the comment lines
  // at the head of the file.
  bool placed = false;
  std::size_t start = 0;
  // The offset in out, not in lifeBytes, just after the last comment line of the head.
  std::size_t headEnd = 0;
  bool inHead = true;
  while (start < lifeBytes.size()) {
    std::size_t end = lifeBytes.find('\n', start);
    end = end == std::string_view::npos ? lifeBytes.size() : end + 1;
    std::string_view whole = lifeBytes.substr(start, end - start);
    std::string_view line = whole;
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    if (isRuleLine(line)) {
      // The new lines go in once, at the first old rule; further rule lines are only left out.
      if (!placed) out += ruleLines;
      placed = true;
    } else {
      out += whole;
      // A last line without an end gets one, so that rules put in after it start on a line of
      // their own.
      if (!whole.ends_with('\n')) out += "\r\n";
      if (inHead && line.starts_with(';')) headEnd = out.size();
    }
    // The first line that is not a comment closes the head, and comments further down no longer
    // move headEnd.
    inHead = inHead && line.starts_with(';');
    start = end;
  }
  // There was no rule line to replace. If the file does not start with a comment, headEnd is 0 and
  // the rules go to the very top.
  if (!placed) out.insert(headEnd, ruleLines);
  return out;
}

// Uses the path the lookup gives for a file that is there, and otherwise makes up the name a new
// file would get. The news file has to be found first, because its spelling decides the letter
// case of the other three: next to "news.txt" a missing life file becomes "news.lif".
NewsFolder::NewsFolder(std::string folderPath) : folder(std::move(folderPath)) {
  const auto find = [this](std::string_view upperLeaf, bool lower) {
    const std::string name = inFolder(folder, upperLeaf);
    const host::Lookup found = host::lookUp(name);
    if (found.file) return found.file->path;
    return inFolder(folder, lower ? lowered(upperLeaf) : std::string(upperLeaf));
  };
  news = find("NEWS.TXT", false);
  // New files follow the news file's own letter case.
  const std::string leaf = leafOf(news);
  const bool lower = !hasUpper(leaf) && host::lookUp(news).file.has_value();
  life = find("NEWS.LIF", lower);
  pending = find("NEWS.PND", lower);
  archive = find("NEWS.OLD", lower);
}

std::string NewsFolder::shown(const std::string& path) { return tools::visibleText(leafOf(path)); }

// An empty result means the path is a folder; otherwise the words are meant to follow its name in
// a message. stat follows links, so a link to a folder passes.
std::string notAFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "is not a folder that exists";
  return S_ISDIR(info.st_mode) ? "" : "is not a folder";
}

// A file that does not exist reads as empty, so callers cannot tell it from an empty one. Other
// failures to open or read are raised.
std::string readIfThere(const std::string& path) {
  const host::FileDescriptor file = host::openExistingFile(path, host::Access::Read);
  if (!file.isOpen()) {
    if (errno == ENOENT) return "";
    raiseFailure(host::failureForErrno(host::Operation::Open, errno));
  }
  std::optional<std::string> bytes = host::readAll(file.get());
  if (!bytes) raiseFailure(host::failureForErrno(host::Operation::ReadWrite, errno));
  return std::move(*bytes);
}

// Reads the four files one after another without taking the folder's writer lock itself. The raw
// news and life bytes are kept beside their parsed forms.
FolderState readFolderState(const NewsFolder& folder) {
  FolderState state;
  state.newsBytes = readIfThere(folder.news);
  state.news = splitRecords(state.newsBytes);
  state.pending = splitRecords(readIfThere(folder.pending));
  state.archive = splitRecords(readIfThere(folder.archive));
  state.lifeBytes = readIfThere(folder.life);
  state.life = parseLifeFile(state.lifeBytes);
  return state;
}

namespace {

bool holds(const StoredRecords& file, const std::string& identity) {
  for (const StoredRecord& record : file.records) {
    if (record.identity == identity) return true;
  }
  return false;
}

}  // namespace

// Compares a state that is already loaded and changes nothing. The messages come in three groups:
// unreadable life lines, spans whose item is gone, and pending items without a span. News and
// archive items without a span are not reported.
std::vector<std::string> lifeFindings(const NewsFolder& folder, const FolderState& state) {
  std::vector<std::string> out;
  const std::string life = NewsFolder::shown(folder.life);
  const std::string news = NewsFolder::shown(folder.news);
  const std::string pending = NewsFolder::shown(folder.pending);
  const std::string archive = NewsFolder::shown(folder.archive);
  // Each unreadable line, span and pending record adds at most one message, so this is enough for
  // them.
  out.reserve(state.life.unreadable.size() + state.life.spans.size() +
              state.pending.records.size());
  for (const std::string& why : state.life.unreadable) {
    out.push_back(joined({life, " ", why, "; the line is left as it is and moves nothing."}));
  }
  for (const LifeSpan& span : state.life.spans) {
    // One match in one of the three files is enough, since an item may have moved between them
    // after its span was written.
    if (holds(state.news, span.identity) || holds(state.pending, span.identity) ||
        holds(state.archive, span.identity)) {
      continue;
    }
    out.push_back(
        joined({life, " line ", std::to_string(span.line), ": the item \"",
                tools::visibleText(span.title), "\" is in none of ", news, ", ", pending, " and ",
                archive, " as written (changed by hand?); this line moves nothing,",
                " and the item stays where it is."}));
  }
  for (const StoredRecord& record : state.pending.records) {
    bool spanned = false;
    for (const LifeSpan& span : state.life.spans)
      spanned = spanned || span.identity == record.identity;
    if (spanned) continue;
    out.push_back(joined({pending, " line ", std::to_string(record.line), ": the item \"",
                          tools::visibleText(record.title), "\" has no line in ", life,
                          " (changed by hand?), so no day brings it in; it waits there."}));
  }
  return out;
}

// Loads the folder itself and turns a file that cannot be read into a message instead of letting
// the failure through.
std::vector<std::string> lifeFindings(const std::string& folderPath) {
  const NewsFolder folder(folderPath);
  FolderState state;
  std::vector<std::string> out;
  const auto read = [&out](const std::string& path) -> std::optional<std::string> {
    try {
      return readIfThere(path);
    } catch (const RunFailure& failure) {
      out.push_back(NewsFolder::shown(path) +
                    " cannot be read: " + std::string(failureMessage(failure.failure)) + ".");
      return std::nullopt;
    }
  };
  // A folder without life spans has nothing to say here, and its news is
  // not read a second time.
  const std::optional<std::string> pending = read(folder.pending);
  // Read before out is looked at, so that failures of both the pending and the life file are
  // reported.
  const std::optional<std::string> life = read(folder.life);
  // The test of out has to come first: once it is empty, both reads succeeded and life and pending
  // hold a value. The same goes for news and archive below.
  if (!out.empty() || (life->empty() && pending->empty())) return out;
  const std::optional<std::string> news = read(folder.news);
  const std::optional<std::string> archive = read(folder.archive);
  if (!out.empty()) return out;
  // newsBytes and lifeBytes stay empty in this state, as the comparison uses only the parsed
  // parts.
  state.news = splitRecords(*news);
  state.pending = splitRecords(*pending);
  state.archive = splitRecords(*archive);
  state.life = parseLifeFile(*life);
  return lifeFindings(folder, state);
}

}  // namespace kavro::tools
