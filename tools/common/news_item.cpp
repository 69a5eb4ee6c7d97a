/*
 * Turns a typed item into a news record and places it in a file's text, with the date and line
 * checks that go with it. A date from parseIsoDate or today goes through dateLineFor to become the
 * item's date line, and withItem assembles the record. withItem does not look for a terminator
 * line inside the body; terminatorLineIn does that. It works on editor text with LF line ends,
 * while emptyTailOf works on stored bytes with CR LF.
 */
#include "common/news_item.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "news/news_reader.h"

namespace kavro::tools {
namespace {

constexpr std::string_view kEndOfDataGlyph = "\u2192";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The month must be 1 to 12, since it indexes the table; parseIsoDate checks it before the call.
// February has 28 days in 1900 and 29 in 2000.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<CalendarDate> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(text[i])) return std::nullopt;
  }
  CalendarDate date{number(text.substr(0, 4)), number(text.substr(5, 2)),
                    number(text.substr(8, 2))};
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > daysInMonth(date.year, date.month)) return std::nullopt;
  return date;
}

CalendarDate today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The separators are copied from the layout as they stand. 7 March 2024 becomes "07/03/24" after
// "31/12/99", "07.03.2024" after "31.12.1999", and "07-03" after "31-12".
std::string dateLineFor(const CalendarDate& date, std::string_view layout) {
  const bool dayAndMonth = layout.size() >= 5 && isDigit(layout[0]) && isDigit(layout[1]) &&
                           isDigit(layout[3]) && isDigit(layout[4]);
  const std::string shortYear = twoDigits(date.year % 100);
  if (!dayAndMonth) return twoDigits(date.day) + "-" + twoDigits(date.month) + "-" + shortYear;

  std::string line = twoDigits(date.day) + layout[2] + twoDigits(date.month);
  // A year is a separator and two or four digits; whatever else follows is
  // the old record's own.
  if (layout.size() >= 8 && !isDigit(layout[5])) {
    std::size_t digits = 0;
    while (6 + digits < layout.size() && isDigit(layout[6 + digits])) ++digits;
    if (digits == 2) line += layout[5] + shortYear;
    if (digits == 4) line += layout[5] + twoDigits(date.year / 100) + shortYear;
  }
  return line;
}

std::string withItem(std::string_view editorText, const NewsItem& item, bool last) {
  std::string record = item.dateLine + "\n" + item.title + "\n" + item.body;
  if (!item.body.empty() && !item.body.ends_with('\n')) record += '\n';
  record += kRecordTerminator;
  record += '\n';
  if (!last) return record + std::string(editorText);
  // Before the end-of-data mark (0x1A, shown as "→"), where a run still reads it.
  const std::size_t mark = std::min(editorText.find(kEndOfDataGlyph), editorText.size());
  std::string text(editorText.substr(0, mark));
  // Without this the new date line would be joined to a last line that has no line end.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text + record + std::string(editorText.substr(mark));
}

std::optional<std::size_t> terminatorLineIn(std::string_view body) {
  std::size_t number = 1;
  for (std::size_t start = 0; start < body.size(); ++number) {
    if (isRecordTerminator(body.substr(start))) return number;
    const std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

bool holdsNothing(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::optional<EmptyTail> emptyTailOf(std::string_view bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\x1A') --end;  // the marks stay last
  const std::string_view data = bytes.substr(0, end);
  // The lines, each with its CR LF; the last may lack it.
  std::vector<std::size_t> starts;
  // A line starts only where bytes remain, so data that stops right after its last CR LF has no
  // empty line behind it.
  for (std::size_t at = 0; at < data.size();) {
    starts.push_back(at);
    const std::size_t lineEnd = data.find("\r\n", at);
    at = lineEnd == std::string_view::npos ? data.size() : lineEnd + 2;
  }
  const auto lineAt = [&](std::size_t i) {
    const std::size_t to = i + 1 < starts.size() ? starts[i + 1] : data.size();
    std::string_view line = data.substr(starts[i], to - starts[i]);
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    return line;
  };
  std::size_t first = starts.size();
  while (first > 0 && holdsNothing(lineAt(first - 1))) --first;
  // Nothing to report when no line at the end is empty, when there are only empty lines, or when
  // the line before them is not a terminator. The test for 0 also keeps first - 1 in range.
  if (first == starts.size() || first == 0 || !isRecordTerminator(lineAt(first - 1))) {
    return std::nullopt;
  }
  return EmptyTail{starts[first], end - starts[first], static_cast<long>(first) + 1,
                   static_cast<long>(starts.size())};
}

// Works back from the end a line at a time. "text\n\n  \n" loses the line of spaces, then the
// empty one, and gives "text\n"; a body of blank lines alone gives an empty string.
std::string withoutEmptyEnd(std::string_view body) {
  std::size_t end = body.size();
  for (;;) {
    std::string_view rest = body.substr(0, end);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    const std::size_t lineStart =
        rest.rfind('\n') == std::string_view::npos ? 0 : rest.rfind('\n') + 1;
    if (end == 0 || !holdsNothing(rest.substr(lineStart))) break;
    end = lineStart;
  }
  return std::string(body.substr(0, end));
}

}  // namespace kavro::tools
