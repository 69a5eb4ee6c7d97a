#include "news/news_reader.h"

#include "files/bulk_line_reader.h"
#include "files/text_channel.h"
#include "news/title_box.h"
#include "platform/failure.h"

namespace kavro {
namespace {

constexpr int kNewsChannel = 1;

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
  // A code that names no month keeps the name of the record before.
  if (std::string_view name = monthNameOf(record.monthCode); !name.empty()) record.monthName = name;
  record.dayText = positions(record.dateLine, 1, 2);
}

void clearLineTable() {
  NewsRecord& record = newsRecord();
  record.lineTable.clear();
  record.lineCount = 0;
}

}  // namespace kavro
