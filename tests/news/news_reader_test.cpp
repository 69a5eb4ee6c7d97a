#include "news/news_reader.h"

#include <string>
#include <vector>

#include "files/text_channel.h"
#include "news_fixture.h"

namespace kavro {
namespace {

using NewsReader = test::NewsFixture;
using test::writeFile;

// A copy of its own, because the shared record is cleared and filled again for the next one.
struct ReadRecord {
  std::string dateLine;
  std::string titleLine;
  std::vector<std::string> lines;  // every slot used, terminator included
};

struct ReadResult {
  std::vector<ReadRecord> records;
  bool failed = false;
  // Has a meaning only where failed is true; otherwise it is just the zero value.
  Failure failure{};
};

// The phase's own loop over NEWS.TXT, keeping what each record held.
ReadResult readAll() {
  // Records completed before a failure stay in the result; the one being read when it came is left
  // out, as it is copied only after readRecord returns.
  ReadResult result;
  try {
    openInput("NEWS.TXT", 1);
    while (!atEnd(1)) {
      readRecord();
      const NewsRecord& record = newsRecord();
      ReadRecord copy{record.dateLine, record.titleLine, {}};
      for (int i = 0; i < record.lineCount; ++i) {
        copy.lines.emplace_back(record.lineTable[static_cast<std::size_t>(i)]);
      }
      result.records.push_back(copy);
      clearLineTable();
    }
    // A failure skips this and leaves the channel open, which is why the caller runs
    // closeAllQuietly before the next case opens channel 1 again.
    closeAll();
  } catch (const RunFailure& failure) {
    result.failed = true;
    result.failure = failure.failure;
  }
  return result;
}

struct BoundaryCase {
  const char* what;
  std::string source;
  std::vector<ReadRecord> records;
  bool failsPastEnd;
};

TEST_F(NewsReader, RecordBoundaries) {
  const std::string first = "24-12-95\r\nTitle\r\nbody\r\n/***/\r\n";
  const ReadRecord firstRead{"24-12-95", "Title", {"body", "/***/"}};
  const std::vector<BoundaryCase> cases = {
      {"empty source", "", {}, false},
      {"terminator with CR LF", first, {firstRead}, false},
      {"CR LF then 0x1A", first + "\x1a", {firstRead}, false},
      {"terminator without line end", "24-12-95\r\nTitle\r\nbody\r\n/***/", {firstRead}, false},
      {"lone CR line ends", "24-12-95\rTitle\rbody\r/***/\r", {firstRead}, false},
      {"no body lines", "03/01/96\r\nNew\r\n/***/\r\n", {{"03/01/96", "New", {"/***/"}}}, false},
      {"text after the terminator",
       "d\r\nT\r\n/***/ end of news\r\n",
       {{"d", "T", {"/***/ end of news"}}},
       false},
      {"near terminators are body lines",
       "d\r\nT\r\n /***/\r\n/***\r\n/**/*\r\n/***/\r\n",
       {{"d", "T", {" /***/", "/***", "/**/*", "/***/"}}},
       false},
      {"terminator as title is the title",
       "d\r\n/***/\r\nx\r\n/***/\r\n",
       {{"d", "/***/", {"x", "/***/"}}},
       false},
      {"terminator as date line is the date line",
       "/***/\r\nT\r\n/***/\r\n",
       {{"/***/", "T", {"/***/"}}},
       false},
      {"empty body lines",
       "d\r\nT\r\n\r\nx\r\n\r\n/***/\r\n",
       {{"d", "T", {"", "x", "", "/***/"}}},
       false},
      {"lone LF stays in the line",
       "d\r\nT\r\na\nb\r\n/***/\r\n",
       {{"d", "T", {"a\nb", "/***/"}}},
       false},
      {"two records", first + first, {firstRead, firstRead}, false},
      {"0x1A after a record hides the rest", first + "\x1a" + first, {firstRead}, false},
      {"0x1A right after the five characters",
       "d\r\nT\r\n/***/\x1a\r\nmore\r\n",
       {{"d", "T", {"/***/"}}},
       false},
      {"empty line after the last terminator", first + "\r\n", {firstRead}, true},
      {"0x1A inside a body",
       "d\r\nT\r\nbo\x1a"
       "dy\r\n/***/\r\n",
       {},
       true},
      {"0x1A inside a terminator", "d\r\nT\r\n/**\x1a*/\r\n", {}, true},
      {"date line without title", first + "24-12-95\r\n", {firstRead}, true},
      {"no terminator", "d\r\nT\r\nbody\r\n", {}, true},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    resetNewsRecord();
    writeFile("NEWS.TXT", c.source);
    ReadResult result = readAll();
    closeAllQuietly();
    ASSERT_EQ(result.records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(result.records[i].dateLine, c.records[i].dateLine);
      EXPECT_EQ(result.records[i].titleLine, c.records[i].titleLine);
      EXPECT_EQ(result.records[i].lines, c.records[i].lines);
    }
    EXPECT_EQ(result.failed, c.failsPastEnd);
    if (c.failsPastEnd) {
      EXPECT_EQ(result.failure, Failure::InputPastEndOfFile);
    }
  }
}

struct DateCase {
  std::string dateLine;
  std::string dayText;
  std::string monthCode;
  std::string monthName;  // after a March record
};

TEST_F(NewsReader, DateLineGivesDayAndMonth) {
  // The day is the first two characters and the month code the fourth and fifth, whatever stands
  // between them. "5.12.95" therefore gives "5." and "2.", and "24-1" gives the short code "1".
  // Only codes from "01" to "12" name a month; with the others the name of the record before
  // stays.
  const std::vector<DateCase> cases = {
      {"24-12-95", "24", "12", "December"},
      {"24.12.95", "24", "12", "December"},
      {"07/01/96", "07", "01", "January"},
      {"15x09", "15", "09", "September"},
      {"01-05", "01", "05", "May"},
      {"ab-10-95", "ab", "10", "October"},
      {"5.12.95", "5.", "2.", "March"},
      {"24-1", "24", "1", "March"},
      {"24- 1-95", "24", " 1", "March"},
      {"24-1 -95", "24", "1 ", "March"},
      {"24-13-95", "24", "13", "March"},
      {"24-00-95", "24", "00", "March"},
      {"5", "5", "", "March"},
      {"", "", "", "March"},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.dateLine);
    resetNewsRecord();
    // The March record comes first so that a kept month name can be told from an empty one.
    writeFile("NEWS.TXT", "01-03-95\r\nT\r\n/***/\r\n" + c.dateLine + "\r\nT\r\n/***/\r\n");
    openInput("NEWS.TXT", 1);
    readRecord();
    ASSERT_EQ(newsRecord().monthName, "March");
    clearLineTable();
    readRecord();
    closeAll();
    EXPECT_EQ(newsRecord().dayText, c.dayText);
    EXPECT_EQ(newsRecord().monthCode, c.monthCode);
    EXPECT_EQ(newsRecord().monthName, c.monthName);
  }
}

TEST_F(NewsReader, UnmatchedMonthOfTheFirstRecordLeavesItEmpty) {
  writeFile("NEWS.TXT", "5.12.95\r\nT\r\n/***/\r\n");
  openInput("NEWS.TXT", 1);
  readRecord();
  closeAll();
  EXPECT_EQ(newsRecord().monthName, "");
  EXPECT_EQ(newsRecord().dayText, "5.");
}

TEST_F(NewsReader, RecordLongerThanTheTableIsTakenWhole) {
  std::string source = "01-02-96\r\nLong\r\n";
  for (int i = 1; i <= 2500; ++i) source += "line " + std::to_string(i) + "\r\n";
  source += "/***/\r\n02-02-96\r\nShort\r\nonly\r\n/***/\r\n";
  writeFile("NEWS.TXT", source);
  openInput("NEWS.TXT", 1);

  readRecord();
  // A reference to the shared record, so the checks after clearLineTable and the second readRecord
  // see the new state through it.
  const NewsRecord& record = newsRecord();
  ASSERT_EQ(record.lineCount, 2501);
  EXPECT_EQ(record.lineTable[0], "line 1");
  EXPECT_EQ(record.lineTable[999], "line 1000");
  EXPECT_EQ(record.lineTable[1000], "line 1001");
  EXPECT_EQ(record.lineTable[2499], "line 2500");
  EXPECT_EQ(record.lineTable[2500], "/***/");

  clearLineTable();
  EXPECT_EQ(record.lineCount, 0);
  // Slots past lineCount may still be read after clearing and must be empty, so no text of the
  // long record can show up in a shorter one.
  for (std::size_t slot = 0; slot < 2501; ++slot) ASSERT_TRUE(record.lineTable[slot].empty());

  readRecord();
  EXPECT_EQ(record.lineCount, 2);
  EXPECT_EQ(record.lineTable[0], "only");
  EXPECT_EQ(record.titleLine, "Short");
  EXPECT_TRUE(atEnd(1));
  closeAll();
}

TEST_F(NewsReader, RecordPastItsMemoryLimitIsOutOfStringSpace) {
  // Each line counts its bytes and kLineCharge, the date, title and
  // terminator lines too. Long lines pass the limit by their bytes, a
  // flood of empty lines by their charges; a record of exactly the limit
  // is read, one byte more is not.
  const std::string date = "01-02-96";
  const std::string title = "T";
  const std::string longLine(32000, 'x');
  const std::size_t perLongLine = longLine.size() + kLineCharge;
  // Four charges: for the date, the title, the terminator and the filler line that each case
  // writes before the terminator.
  const std::size_t around =
      date.size() + title.size() + kRecordTerminator.size() + 4 * kLineCharge;
  const std::size_t longLines = (kRecordTextLimit - around) / perLongLine;
  // What the division leaves over. around, the long lines and a filler line of this size add up to
  // exactly kRecordTextLimit, so one more byte of filler passes it.
  const std::size_t filler = kRecordTextLimit - around - longLines * perLongLine;
  struct Case {
    const char* what;
    std::size_t count;
    std::string line;
    std::size_t fillerSize;  // of one more line before the terminator
    bool fails;
  };
  // One long line more passes the limit by its bytes. The empty lines hold no text at all, but
  // their charges alone come to more than the limit.
  const std::vector<Case> cases = {
      {"long lines", longLines + 1, longLine, filler, true},
      {"empty lines", kRecordTextLimit / kLineCharge + 1, "", 0, true},
      {"exactly the limit", longLines, longLine, filler, false},
      {"one byte past it", longLines, longLine, filler + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetNewsRecord();
    {
      // The stream lives only in this block, so everything is flushed and the file closed before
      // openInput reads it.
      std::ofstream out("NEWS.TXT", std::ios::binary);
      out << date << "\r\n" << title << "\r\n";
      for (std::size_t i = 0; i < c.count; ++i) out << c.line << "\r\n";
      out << std::string(c.fillerSize, 'f') << "\r\n" << kRecordTerminator << "\r\n";
    }
    bool failed = false;
    try {
      openInput("NEWS.TXT", 1);
      readRecord();
      // The two more are the filler line and the terminator; date and title are not in the line
      // table.
      EXPECT_EQ(newsRecord().lineCount, static_cast<int>(c.count) + 2);
      closeAll();
    } catch (const RunFailure& failure) {
      failed = true;
      EXPECT_EQ(failure.failure, Failure::OutOfStringSpace);
    }
    closeAllQuietly();
    EXPECT_EQ(failed, c.fails);
  }
}

}  // namespace
}  // namespace kavro
