// SAUCE records as art files carry them, laid out here byte by byte as the
// format has them: 128 bytes at the end, after a comment block and 0x1A.
#include "kavro-view/sauce_record.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::view {
namespace {

// Text longer than size is cut without a word.
std::string padded(std::string text, std::size_t size, char pad = ' ') {
  text.resize(size, pad);
  return text;
}

// Low byte first: 640 is 0x0280 and gives 80 02. The braces build the string from two chars, so a
// zero byte is kept; bits above the 16th are lost.
std::string le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A character art record: ANSI, the columns and rows, iCE colours or not.
std::string record(unsigned columns, unsigned rows, bool ice, unsigned comments = 0) {
  // The fields add up to 128 bytes: 7 + 35 + 20 + 20 + 8 + 4 + 2 + 8 + 1 + 1 + 22. The explicit
  // length 4 keeps the zero bytes of the size field, which a plain literal would end at.
  return "SAUCE00" + padded("Winter news", 35) + padded("Sysop", 20) + padded("KAVRO", 20) +
         "20261221" + std::string("\x10\x02\0\0", 4) + "\x01\x01" + le16(columns) + le16(rows) +
         le16(0) + le16(0) + static_cast<char>(comments) + static_cast<char>(ice ? 0x01 : 0x00) +
         padded("IBM VGA", 22, '\0');
}

TEST(SauceRecord, IsFoundAtTheEndAndCutOffWithItsCommentsAndEndByte) {
  const std::string art = "\x1b[1;31mred\r\n";
  // One comment line makes a block of 5 + 64 = 69 bytes. In the case that counts a comment but has
  // no block, only 13 bytes stand before the record, so stepping back 69 without a check would
  // leave the file.
  const std::string comment = "COMNT" + padded("made for the board", 64);
  struct Case {
    const char* name;
    std::string file;
    std::string data;
    bool found;
  } cases[] = {
      {"after 0x1A", art + "\x1A" + record(80, 1, false), art, true},
      {"without 0x1A", art + record(80, 1, false), art, true},
      {"after a comment block", art + "\x1A" + comment + record(80, 1, false, 1), art, true},
      {"a comment count without its block", art + "\x1A" + record(80, 1, false, 1), art, true},
      {"none", art, art, false},
      {"shorter than a record", "SAUCE00", "SAUCE00", false},
      {"not at the very end", art + "\x1A" + record(80, 1, false) + "x",
       art + "\x1A" + record(80, 1, false) + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SauceSplit split = splitSauce(c.file);
    // Checked for files without a record too: their data is the file unchanged.
    EXPECT_EQ(split.data, c.data);
    EXPECT_EQ(split.sauce.has_value(), c.found);
  }
  // The texts come back without their padding. The size field, bytes 10 02 00 00, reads as 0x0210
  // = 528 although the art is 12 bytes long: it is reported as stored, not measured.
  const SauceSplit split = splitSauce(art + "\x1A" + record(132, 40, true));
  ASSERT_TRUE(split.sauce);
  EXPECT_EQ(split.sauce->title, "Winter news");
  EXPECT_EQ(split.sauce->author, "Sysop");
  EXPECT_EQ(split.sauce->group, "KAVRO");
  EXPECT_EQ(split.sauce->date, "20261221");
  EXPECT_EQ(split.sauce->fileSize, 0x0210u);
  EXPECT_EQ(split.sauce->width(), 132);
  EXPECT_TRUE(split.sauce->iceColours());
  EXPECT_EQ(split.sauce->font, "IBM VGA");
  EXPECT_FALSE(splitSauce(art + record(80, 1, false)).sauce->iceColours());
}

TEST(SauceRecord, IsWrittenAsTheFormatLaysItOut) {
  const std::string made =
      sauceRecord({"Caf\x82 news", "Sysop", "KAVRO"}, 70000, 2, 10, 640, 576, 4, 0, "");
  // The 0x1A and 128 bytes of record, so each offset below is one more than the field's place in
  // the record itself.
  ASSERT_EQ(made.size(), 129u);
  EXPECT_EQ(made.substr(0, 8), "\x1ASAUCE00");
  EXPECT_EQ(made.substr(8, 35), padded("Caf\x82 news", 35));
  EXPECT_EQ(made.substr(43, 20), padded("Sysop", 20));
  EXPECT_EQ(made.substr(63, 20), padded("KAVRO", 20));
  // The date is not an argument, so only its form is checked: eight digits of a year in this
  // century.
  const std::string date = made.substr(83, 8);
  EXPECT_TRUE(date.starts_with("20")) << date;
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << date;
  // 70000 is 0x00011170, stored low byte first. The length 4 keeps the final zero byte.
  EXPECT_EQ(made.substr(91, 4), std::string("\x70\x11\x01\x00", 4));  // 70000
  EXPECT_EQ(made.substr(95, 2), "\x02\x0A");
  // Width, height and depth, two bytes each, as passed to sauceRecord above.
  EXPECT_EQ(made.substr(97, 6), le16(640) + le16(576) + le16(4));
  EXPECT_EQ(made.substr(103, 4), std::string(4, '\0'));  // TInfo4, no comments, no flags
  // An empty font name leaves its 22 bytes zero, not spaces as in the padded names.
  EXPECT_EQ(made.substr(107), std::string(22, '\0'));
  // And read back as written.
  const std::string file = "picture" + made;
  // The 0x1A that sauceRecord puts in front must go as well, or the data would be one byte longer
  // than "picture".
  const SauceSplit split = splitSauce(file);
  EXPECT_EQ(split.data, "picture");
  ASSERT_TRUE(split.sauce);
  EXPECT_EQ(split.sauce->title, "Caf\x82 news");
  EXPECT_EQ(split.sauce->fileSize, 70000u);
}

TEST(SauceRecord, NamesComeFromUtf8AndFitTheirFields) {
  std::string why;
  std::optional<SauceNames> all = parseSauceNames("Café news,Sysop,KAVRO", &why);
  ASSERT_TRUE(all) << why;
  // The é is two bytes in UTF-8 and the single byte 0x82 in code page 437.
  EXPECT_EQ(all->title, "Caf\x82 news");
  EXPECT_EQ(all->author, "Sysop");
  EXPECT_EQ(all->group, "KAVRO");
  std::optional<SauceNames> titleOnly = parseSauceNames("News", &why);
  ASSERT_TRUE(titleOnly) << why;
  EXPECT_EQ(titleOnly->author, "");

  // The lengths are one over each limit, 36 for 35 and 21 for 20. A line feed is refused with the
  // same message as a dash that the code page lacks.
  struct Case {
    std::string argument;
    std::string why;
  } refused[] = {
      {std::string(36, 't'),
       "the title \"" + std::string(36, 't') + "\" is longer than 35 characters"},
      {"News," + std::string(21, 'a'),
       "the author \"" + std::string(21, 'a') + "\" is longer than 20 characters"},
      {"News,me,us,more", "--sauce takes at most three parts, TITLE,AUTHOR,GROUP"},
      {"News — today", "the title \"News — today\" has characters that code page 437 cannot hold"},
      {"Two\nlines", "the title \"Two\nlines\" has characters that code page 437 cannot hold"},
  };
  for (const Case& c : refused) {
    // Emptied so that the message of the case before cannot pass for this one's.
    why.clear();
    EXPECT_FALSE(parseSauceNames(c.argument, &why)) << c.argument;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace kavro::view
