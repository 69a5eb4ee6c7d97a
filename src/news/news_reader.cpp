#include "news/news_reader.h"

#include <array>

#include "files/bulk_line_reader.h"
#include "files/text_channel.h"
#include "platform/failure.h"

namespace kavro {
namespace {

constexpr int kNewsChannel = 1;

struct MonthEntry {
  std::string_view code;
  std::string_view name;
};

constexpr std::array<MonthEntry, 12> kMonthTable{{
    {"01", "January"},
    {"02", "February"},
    {"03", "March"},
    {"04", "April"},
    {"05", "May"},
    {"06", "June"},
    {"07", "July"},
    {"08", "August"},
    {"09", "September"},
    {"10", "October"},
    {"11", "November"},
    {"12", "December"},
}};

/// Characters first..last (counted from 1) of text, as far as they exist.
std::string_view positions(std::string_view text, std::size_t first, std::size_t last) {
  if (text.size() < first) return {};
  return text.substr(first - 1, last - first + 1);
}

// Each line is charged its line end and slot as well, so that a record of
// millions of empty lines cannot grow the table without bound either.
void countText(std::size_t& budget, const std::string& line) {
  if (line.size() + kLineCharge > budget) raiseFailure(Failure::OutOfStringSpace);
  budget -= line.size() + kLineCharge;
}

}  // namespace

NewsRecord& newsRecord() {
  static NewsRecord record;
  return record;
}

void resetNewsRecord() { newsRecord() = NewsRecord{}; }

void readRecord() {
  NewsRecord& record = newsRecord();
  std::size_t budget = kRecordTextLimit;
  readLineInto(kNewsChannel, record.dateLine);
  countText(budget, record.dateLine);
  readLineInto(kNewsChannel, record.titleLine);
  countText(budget, record.titleLine);

  // Only from the third line on is a line tested for the terminator.
  record.lineTable.clear();
  record.lineCount = 0;
  readLinesUntil(kNewsChannel, kRecordTerminator, record.lineTable, budget);
  record.lineCount = static_cast<int>(record.lineTable.size());

  record.monthCode = positions(record.dateLine, 4, 5);
  // The codes are "01".."12", so the code itself tells the entry.
  const std::string& code = record.monthCode;
  if (code.size() == 2 && (code[0] == '0' || code[0] == '1') && code[1] >= '0' && code[1] <= '9') {
    const int number = (code[0] - '0') * 10 + (code[1] - '0');
    const MonthEntry* month =
        number >= 1 && number <= 12 ? &kMonthTable[static_cast<std::size_t>(number - 1)] : nullptr;
    if (month != nullptr && month->code == code) record.monthName = month->name;
  }
  record.dayText = positions(record.dateLine, 1, 2);
}

void clearLineTable() {
  NewsRecord& record = newsRecord();
  record.lineTable.clear();
  record.lineCount = 0;
}

}  // namespace kavro
