// The list of every item: a table that fits 80 columns whatever the titles
// hold, and JSON that a script can read back.
#include "kavro-edit/item_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace kavro::edit {
namespace {

// Counts characters, not bytes, by leaving out UTF-8 continuation bytes, whose top two bits are
// 10. The cut mark U+2026 is three bytes and counts as one, so a table line may be longer than 80
// bytes and still pass.
std::size_t columns(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

TEST(ItemList, TheTableFitsEightyColumnsAndShowsBytesAsTheScreenDoes) {
  test::TempDir dir;
  const tools::NewsFolder folder(dir.path().string());
  tools::FolderState state;
  // Far wider than the title column. The four columns before it take 10 + 12 + 12 + 12 = 46, which
  // leaves 34 of 80: 33 letters and the cut mark in the table expected below.
  const std::string longTitle(120, 'T');
  // A CP437 title with a control byte and an escape sequence in it.
  state.news = tools::splitRecords("24.12.2026 (a Thursday)\r\n" + longTitle + "\r\n/***/\r\n" +
                                   "18-11-26\r\nCaf\x82 \x1b[31mred\x01\r\n/***/\r\n");
  state.pending = tools::splitRecords("01-01-27\r\n\"Quoted\" \\ back\r\n/***/\r\n");
  // The life line is tied to the pending record by its identity, so the pending records must be
  // split before this text is put together.
  state.life = tools::parseLifeFile("2027-01-01 2027-01-31 " + state.pending.records[0].identity +
                                    " x\r\nkeep 5\r\n");
  const std::string table = listTable(folder, state);
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) EXPECT_LE(columns(line), 80u) << line;
  // The bytes 0x82, 0x1B and 0x01 of the second title must come out as their code page 437 glyphs,
  // so no control byte reaches the terminal. Items without a life line show "-" for both days.
  EXPECT_EQ(table,
            "state     date line   first day   last day    title\n"
            "shown     24.12.202\u2026  -           -           " +
                std::string(33, 'T') +
                "\u2026\n"
                "shown     18-11-26    -           -           Caf\u00e9 \u2190[31mred\u263a\n"
                "waiting   01-01-27    2027-01-01  2027-01-31  \"Quoted\" \\ back\n"
                "\n"
                "NEWS.TXT: 2 shown; NEWS.PND: 1 waiting; NEWS.OLD: 0 archived.\n"
                "NEWS.LIF: standing rules: keep 5.\n");

  const std::string json = listJson(folder, state);
  EXPECT_NE(json.find("\"title\": \"\\\"Quoted\\\" \\\\ back\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"first_day\": \"2027-01-01\", \"last_day\": \"2027-01-31\"}"),
            std::string::npos)
      << json;
  // The life file sets keep but no max_age, and the unset rule must be written as null, not left
  // out.
  EXPECT_NE(json.find("\"rules\": {\"keep\": 5, \"max_age\": null}"), std::string::npos) << json;
  EXPECT_TRUE(json.ends_with("\"findings\": []}\n")) << json;
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kavro::edit
