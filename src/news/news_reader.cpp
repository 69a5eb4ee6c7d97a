#include "news/news_reader.h"

#include <array>
#include <string_view>

#include "files/failure_report.h"
#include "files/text_channel.h"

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

// Each line is charged its slot as well, so that a record of millions of
// empty lines cannot grow the table without bound either.
void countText(std::size_t& total, const std::string& line) {
  total += line.size() + sizeof(std::string);
  if (total > kRecordTextLimit) raiseFailure(Failure::OutOfStringSpace);
}

}  // namespace

NewsRecord& newsRecord() {
  static NewsRecord record;
  return record;
}

void resetNewsRecord() { newsRecord() = NewsRecord{}; }

void readRecord() {
  NewsRecord& record = newsRecord();
  std::size_t text = 0;
  readLineInto(kNewsChannel, record.dateLine);
  countText(text, record.dateLine);
  readLineInto(kNewsChannel, record.titleLine);
  countText(text, record.titleLine);

  // Only from the third line on is a line tested for the terminator.
  record.lineCount = 0;
  for (;;) {
    if (static_cast<std::size_t>(record.lineCount) == record.lineTable.size()) {
      record.lineTable.emplace_back();
    }
    std::string& slot = record.lineTable[static_cast<std::size_t>(record.lineCount)];
    ++record.lineCount;
    readLineInto(kNewsChannel, slot);
    countText(text, slot);
    if (isRecordTerminator(slot)) break;
  }

  record.monthCode = positions(record.dateLine, 4, 5);
  for (const MonthEntry& month : kMonthTable) {
    if (record.monthCode == month.code) {
      record.monthName = month.name;
      break;
    }
  }
  record.dayText = positions(record.dateLine, 1, 2);
}

void clearLineTable() {
  NewsRecord& record = newsRecord();
  // Slots past lineCount are empty already; clearing keeps their storage.
  for (int i = 0; i < record.lineCount; ++i) record.lineTable[static_cast<std::size_t>(i)].clear();
  if (record.lineTable.size() > static_cast<std::size_t>(kLineTableSlots)) {
    record.lineTable.resize(kLineTableSlots);
    record.lineTable.shrink_to_fit();
  }
  record.lineCount = 0;
}

}  // namespace kavro
