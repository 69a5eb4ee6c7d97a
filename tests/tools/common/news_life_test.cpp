// The records of a news-format file as their bytes stand, their identity,
// the days a date line gives, the life file, and what its findings say.
#include "common/news_life.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace kavro::tools {
namespace {

long day(int year, int month, int dayOfMonth) { return dayNumber({year, month, dayOfMonth}); }

TEST(NewsLife, RecordsSplitAsTheRunReadsThemAndJoinBackByteForByte) {
  const struct {
    std::string bytes;
    std::vector<std::string> titles;
    std::string tail;
  } cases[] = {
      {"24-12-26\r\nA\r\nbody\r\n/***/\r\n18-11-26\r\nB\r\n/***/ end\r\n", {"A", "B"}, ""},
      // A lone CR ends a line too; a lone LF is part of one.
      {"24-12-26\rA\rbo\ndy\r/***/\r", {"A"}, ""},
      // The data end at 0x1A: what follows stays as it is.
      {"24-12-26\r\nA\r\n/***/\r\n\x1a"
       "18-11-26\r\nB\r\n/***/\r\n",
       {"A"},
       "\x1a"
       "18-11-26\r\nB\r\n/***/\r\n"},
      // A terminator without its line end, right before the mark.
      {"24-12-26\r\nA\r\n/***/\x1a", {"A"}, "\x1a"},
      // A record that never ends, and an empty line after the last.
      {"24-12-26\r\nA\r\n/***/\r\n18-11-26\r\nB\r\nbody\r\n", {"A"}, "18-11-26\r\nB\r\nbody\r\n"},
      {"24-12-26\r\nA\r\n/***/\r\n\r\n", {"A"}, "\r\n"},
      // A title that reads /***/ is the title.
      {"24-12-26\r\n/***/\r\n/***/\r\n", {"/***/"}, ""},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const StoredRecords file = splitRecords(c.bytes);
    std::vector<std::string> titles;
    for (const StoredRecord& r : file.records) titles.push_back(r.title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(file.tail, c.tail);
    EXPECT_EQ(joinRecords(file), c.bytes);
  }
  const StoredRecords two = splitRecords("24-12-26\r\nA\r\nb\r\n/***/\r\n18-11-26\r\nB\r\n/***/");
  EXPECT_EQ(two.records[1].line, 5u);
  // A record moved before another gets the line end its last line lacked.
  StoredRecords moved{{two.records[1], two.records[0]}, ""};
  EXPECT_EQ(joinRecords(moved), "18-11-26\r\nB\r\n/***/\r\n24-12-26\r\nA\r\nb\r\n/***/\r\n");
}

TEST(NewsLife, IdentityIsTheDateLineTitleAndBodyAsWritten) {
  const std::string base =
      splitRecords("24-12-26\r\nTitle\r\nBody\r\n/***/\r\n").records[0].identity;
  EXPECT_EQ(base.size(), 16u);
  // The same item with other line ends, or more after /***/, is the same.
  for (const std::string same :
       {"24-12-26\rTitle\rBody\r/***/\r", "24-12-26\r\nTitle\r\nBody\r\n/***/ x"}) {
    EXPECT_EQ(splitRecords(same).records[0].identity, base) << same;
  }
  // Any change to what was written is another item.
  for (const std::string other :
       {"24-12-27\r\nTitle\r\nBody\r\n/***/\r\n", "24-12-26\r\nTitle \r\nBody\r\n/***/\r\n",
        "24-12-26\r\nTitle\r\nBody.\r\n/***/\r\n", "24-12-26\r\nTitle\r\nBody\r\n\r\n/***/\r\n",
        "24-12-26\r\nTitle\r\n/***/\r\n", "24-12-26\r\nTitleBody\r\n\r\n/***/\r\n"}) {
    EXPECT_NE(splitRecords(other).records[0].identity, base) << other;
  }
}

TEST(NewsLife, DateLinesGiveTheirDaySeenFromToday) {
  const long today = day(2026, 12, 21);
  const struct {
    std::string line;
    std::optional<long> expected;
  } cases[] = {
      {"24-12-26", day(2026, 12, 24)},
      {"24.12.1995", day(1995, 12, 24)},
      {"24/12/95 a Sunday", day(1995, 12, 24)},
      // Two digits: the year nearest to today's, 50 before to 49 after.
      {"01-01-76", day(1976, 1, 1)},
      {"01-01-75", day(2075, 1, 1)},
      // No year: the latest such day that is not after today.
      {"24-12", day(2025, 12, 24)},
      {"21-12 today", day(2026, 12, 21)},
      {"29-02", day(2024, 2, 29)},
      {"5.12.95", std::nullopt},
      {"31-02-26", std::nullopt},
      {"24-13-26", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dateLineDay(c.line, today), c.expected) << c.line;
  EXPECT_EQ(isoDate(day(2095, 2, 28) + 1), "2095-03-01");
  EXPECT_EQ(isoDate(day(2096, 2, 28) + 1), "2096-02-29");
}

TEST(NewsLife, LifeFileLinesRulesAndWhatCannotBeRead) {
  const std::string bytes =
      "; a comment\r\n"
      "keep 20\r\n"
      "2026-12-24 2026-12-31 0123456789abcdef Holiday hours and more\r\n"
      "\r\n"
      "2026-12-20 - fedcba9876543210\n"  // LF alone, no title, no last day
      "max-age 0\r\n"
      "2026-12-32 - 0123456789abcdef X\r\n"
      "2026-12-24 2026-12-01 0123456789abcdef X\r\n"
      "2026-12-24 2026-12-31 0123456789ABCDEF X\r\n"
      "2026-12-24 2026-12-31\r\n";
  const LifeFile life = parseLifeFile(bytes);
  ASSERT_EQ(life.spans.size(), 2u);
  EXPECT_EQ(life.spans[0].from, day(2026, 12, 24));
  EXPECT_EQ(life.spans[0].until, day(2026, 12, 31));
  EXPECT_EQ(life.spans[0].title, "Holiday hours and more");
  EXPECT_EQ(life.spans[0].line, 3u);
  EXPECT_EQ(lifeLine(life.spans[0]),
            "2026-12-24 2026-12-31 0123456789abcdef Holiday hours and more");
  EXPECT_EQ(life.spans[1].until, std::nullopt);
  EXPECT_EQ(life.rules.keep, 20);
  EXPECT_EQ(life.rules.maxAge, std::nullopt);
  EXPECT_EQ(life.unreadable, (std::vector<std::string>{
                                 "line 6: \"max-age\" wants a number of days from 1 to 99999",
                                 "line 7: the first day is not a date written YYYY-MM-DD",
                                 "line 8: the last day is before the first",
                                 "line 9: the identity is not 16 hexadecimal digits",
                                 "line 10: it wants a first day, a last day and an identity"}));

  // New rules take the rule lines' place; every other line stays as it was.
  const std::string ruled = withRules(bytes, {std::nullopt, 30});
  std::string expected = bytes;
  expected.replace(expected.find("keep 20\r\n"), 9, "max-age 30\r\n");
  expected.erase(expected.find("max-age 0\r\n"), 11);
  EXPECT_EQ(ruled, expected);
  EXPECT_EQ(parseLifeFile(ruled).rules.maxAge, 30);
  // Without rule lines they go after the comments at the head.
  EXPECT_EQ(withRules("; head\r\n2026-12-20 - fedcba9876543210 T\r\n", {5, std::nullopt}),
            "; head\r\nkeep 5\r\n2026-12-20 - fedcba9876543210 T\r\n");
  // A new file says what it holds, in CR LF lines; a span goes at the end.
  const std::string made = withSpan("", life.spans[1]);
  EXPECT_TRUE(made.starts_with("; The life spans")) << made;
  EXPECT_TRUE(made.ends_with("\r\n2026-12-20 - fedcba9876543210 \r\n")) << made;
  EXPECT_EQ(made.find("\n\n"), std::string::npos);
  EXPECT_EQ(parseLifeFile(made).spans.size(), 1u);
  EXPECT_EQ(withSpan("keep 3", life.spans[1]), "keep 3\r\n2026-12-20 - fedcba9876543210 \r\n");
}

TEST(NewsLife, FindingsNameTheItemChangedByHandAndKeepEverything) {
  test::TempDir dir;
  const std::string item = "24-12-26\r\nHoliday hours\r\nThe board stays up.\r\n/***/\r\n";
  const std::string waiting = "01-01-27\r\nNew year\r\n/***/\r\n";
  const std::string identity = splitRecords(item).records[0].identity;
  const std::string waitingId = splitRecords(waiting).records[0].identity;
  // The folder spells its files in lower case.
  dir.write("news.txt", "24-12-26\r\nHoliday hours\r\nThe board stays up!\r\n/***/\r\n");
  dir.write("news.pnd", waiting + "02-01-27\r\nUnspanned\r\n/***/\r\n");
  dir.write("news.lif", "2026-12-24 2026-12-31 " + identity + " Holiday hours\r\n2027-01-01 - " +
                            waitingId + " New year\r\nkeep many\r\n");
  const std::string folder = dir.path().string();
  const NewsFolder names(folder);
  EXPECT_EQ(NewsFolder::shown(names.archive), "news.old");

  EXPECT_EQ(lifeFindings(folder),
            (std::vector<std::string>{
                "news.lif line 3: \"keep\" wants a number of items from 1 to 99999; the line is "
                "left as it is and moves nothing.",
                "news.lif line 1: the item \"Holiday hours\" is in none of news.txt, news.pnd and "
                "news.old as written (changed by hand?); this line moves nothing, and the item "
                "stays where it is.",
                "news.pnd line 4: the item \"Unspanned\" has no line in news.lif (changed by "
                "hand?), so no day brings it in; it waits there."}));

  // Put back as it was written, the item matches its line again.
  dir.write("news.txt", item);
  dir.write("news.pnd", waiting);
  dir.write("news.lif", "2026-12-24 2026-12-31 " + identity + " Holiday hours\r\n2027-01-01 - " +
                            waitingId + " New year\r\n");
  EXPECT_TRUE(lifeFindings(folder).empty());

  // A folder without life spans has nothing to say; a life file that
  // cannot be read says so.
  test::TempDir plain;
  plain.write("NEWS.TXT", item);
  EXPECT_TRUE(lifeFindings(plain.path().string()).empty());
  std::filesystem::create_directory(plain.path() / "NEWS.LIF");
  EXPECT_EQ(lifeFindings(plain.path().string()),
            (std::vector<std::string>{"NEWS.LIF cannot be read: Path/File access error."}));
}

TEST(NewsLife, NewRecordsGoInTheirPlaceNewestFirst) {
  const StoredRecords file =
      splitRecords("24-12-26\r\nA\r\n/***/\r\nno date\r\nB\r\n/***/\r\n18-11-26\r\nC\r\n/***/\r\n");
  const long today = day(2026, 12, 24);
  EXPECT_EQ(placeByDate(file, "25-12-26", today), 0u);
  EXPECT_EQ(placeByDate(file, "24-12-26", today), 2u);  // after those of its own day
  EXPECT_EQ(placeByDate(file, "01-12-26", today), 2u);
  EXPECT_EQ(placeByDate(file, "01-01-26", today), 3u);
  EXPECT_EQ(placeByDate(file, "someday", today), 3u);
}

}  // namespace
}  // namespace kavro::tools
