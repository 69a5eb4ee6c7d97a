// A new item's date line in the layout of the file's first record, and where
// the record goes.
#include "common/news_item.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::tools {
namespace {

TEST(NewsItem, DateLineTakesTheFirstRecordsLayout) {
  const CalendarDate date{2026, 3, 7};
  const struct {
    std::string layout;
    std::string expected;
  } cases[] = {
      {"24-12-95", "07-03-26"},
      {"24.12.1995", "07.03.2026"},
      {"24/12/95 (a Sunday)", "07/03/26"},
      {"24/12", "07/03"},
      {"24 12 95", "07 03 26"},
      {"24-12 christmas", "07-03"},
      {"24-12-9", "07-03"},  // a year of neither two nor four digits is left out
      {"24\xC4"
       "12\xC4"
       "95",
       "07\xC4"
       "03\xC4"
       "26"},                   // a code page 437 separator
      {"", "07-03-26"},         // an empty file
      {"5.12.95", "07-03-26"},  // no two-digit day: the default
      {"2026-12-24", "07-03-26"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dateLineFor(date, c.layout), c.expected) << c.layout;
  }
  EXPECT_EQ(dateLineFor({2007, 11, 30}, "01-01-2000"), "30-11-2007");
}

TEST(NewsItem, IsoDatesOnlyAsTheCalendarHasThem) {
  ASSERT_TRUE(parseIsoDate("2024-02-29"));
  EXPECT_EQ(parseIsoDate("2024-02-29")->day, 29);
  for (const char* wrong : {"2023-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "26-12-24",
                            "2026-1-05", "2026/12/24", "2026-12-24x", ""}) {
    EXPECT_FALSE(parseIsoDate(wrong)) << wrong;
  }
}

TEST(NewsItem, RecordFirstOrLast) {
  const NewsItem item{"07-03-26", "Title", "one\ntwo"};
  const std::string old = "24-12-26\nOld\n/***/\n";
  EXPECT_EQ(withItem(old, item, false), "07-03-26\nTitle\none\ntwo\n/***/\n" + old);
  EXPECT_EQ(withItem(old, item, true), old + "07-03-26\nTitle\none\ntwo\n/***/\n");
  // A last line without its end gets one before the new record.
  EXPECT_EQ(withItem("24-12-26\nOld\n/***/", {"07-03-26", "T", "body\n"}, true),
            "24-12-26\nOld\n/***/\n07-03-26\nT\nbody\n/***/\n");
  EXPECT_EQ(withItem("", {"07-03-26", "T", ""}, false), "07-03-26\nT\n/***/\n");
  // Before the end-of-data mark (0x1A as its glyph), never after it.
  EXPECT_EQ(withItem(old + "→", item, true), old + "07-03-26\nTitle\none\ntwo\n/***/\n→");
  EXPECT_EQ(withItem("24-12-26\nOld\n/***/→→junk", {"07-03-26", "T", ""}, true),
            "24-12-26\nOld\n/***/\n07-03-26\nT\n/***/\n→→junk");
  EXPECT_EQ(withItem("→", {"07-03-26", "T", ""}, true), "07-03-26\nT\n/***/\n→");
}

TEST(NewsItem, ABodyLineThatWouldEndTheRecord) {
  const struct {
    const char* body;
    std::optional<std::size_t> line;
  } cases[] = {
      {"", std::nullopt},
      {"text\n", std::nullopt},
      {" /***/\n/***\n", std::nullopt},  // not at the start, or only four
      {"/***/", 1},
      {"one\n/***/ more\nthree\n/***/\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(terminatorLineIn(c.body), c.line) << c.body;
}

TEST(NewsItem, LinesThatHoldNothingAfterTheLastRecord) {
  const std::string records = "24-12-26\r\nT\r\n/***/\r\n";
  const struct {
    std::string bytes;
    std::optional<EmptyTail> tail;
  } cases[] = {
      {records, std::nullopt},
      {"", std::nullopt},
      {"\r\n", std::nullopt},  // no record before: nothing of the kind
      {records + "\r\n", EmptyTail{records.size(), 2, 4, 4}},
      {records + "\r\n  \r\n\x1A", EmptyTail{records.size(), 6, 4, 5}},  // the mark stays
      {records + "  ", EmptyTail{records.size(), 2, 4, 4}},              // no line end
      {records + "\r\nx\r\n", std::nullopt},                             // text: a record
      {"24-12-26\r\nT\r\nbody\r\n\r\n", std::nullopt},                   // inside a record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const std::optional<EmptyTail> tail = emptyTailOf(c.bytes);
    ASSERT_EQ(tail.has_value(), c.tail.has_value());
    if (!tail) continue;
    EXPECT_EQ(tail->from, c.tail->from);
    EXPECT_EQ(tail->length, c.tail->length);
    EXPECT_EQ(tail->firstLine, c.tail->firstLine);
    EXPECT_EQ(tail->lastLine, c.tail->lastLine);
  }
  EXPECT_EQ(withoutEmptyEnd("Text\n\n  \n\n"), "Text\n");
  EXPECT_EQ(withoutEmptyEnd("Text\n\nmore"), "Text\n\nmore");
  EXPECT_EQ(withoutEmptyEnd("\n \n"), "");
}

}  // namespace
}  // namespace kavro::tools
