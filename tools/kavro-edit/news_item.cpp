#include "kavro-edit/news_item.h"

#include <algorithm>
#include <ctime>

namespace kavro::edit {
namespace {

constexpr std::string_view kEndOfDataGlyph = "\u2192";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the last two digits: 7 gives 07, and 2024 would give 24.
std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The month must be 1 to 12, since it indexes the table; parseIsoDate checks it before calling.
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

// The layout is an older date line: for 5 March 2024, 01/02/99 gives 05/03/24, 01.02.1999 gives
// 05.03.2024 and 01/02 gives 05/03. A layout that does not start with such a day and month gives
// 05-03-24.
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
  record += "/***/\n";
  if (!last) return record + std::string(editorText);
  // Before the end-of-data mark (0x1A, shown as "→"), where a run still reads it.
  const std::size_t mark = std::min(editorText.find(kEndOfDataGlyph), editorText.size());
  // Without a mark, find returns npos, which min has turned into the text's size, so the record
  // lands at the very end.
  std::string text(editorText.substr(0, mark));
  // A last line without its newline would otherwise run into the record's date line.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  return text + record + std::string(editorText.substr(mark));
}

std::optional<std::size_t> terminatorLineIn(std::string_view body) {
  std::size_t number = 1;
  for (std::size_t start = 0; start < body.size(); ++number) {
    if (body.substr(start).starts_with("/***/")) return number;
    const std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kavro::edit
