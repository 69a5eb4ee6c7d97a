// The web page made row by row: its head waits for the title only within
// the first screen, so that no file makes it hold more than a screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kavro-view/html_page.h"

namespace kavro::view {
namespace {

CellRow rowOf(std::string_view text, std::uint8_t attr = 0x07) {
  CellRow row(kCallerColumns, Cell{' ', attr});
  for (std::size_t i = 0; i < text.size(); ++i) row[i].ch = static_cast<std::uint8_t>(text[i]);
  return row;
}

std::string titleOf(const std::string& page) {
  const std::size_t start = page.find("<title>") + 7;
  return page.substr(start, page.find("</title>") - start);
}

TEST(HtmlPageRows, TheTitleIsTheFirstTextWithinAScreenElseTheFileName) {
  struct Case {
    const char* name;
    int blankRows;  // blanks on blue, before the row with text
    std::string title;
  } cases[] = {
      {"text on the first row", 0, "Winter &lt;news&gt;"},
      {"after some blank rows", 3, "Winter &lt;news&gt;"},
      {"after a screen of blank rows", 25, "NEWS.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HtmlPage page({.fragment = false, .title = {}, .otherwise = "NEWS.ANS", .blink = {}});
    std::string html;
    std::size_t held = 0;
    for (int i = 0; i < c.blankRows; ++i) {
      const std::string ready = page.row(rowOf("", 0x17));
      if (ready.empty()) ++held;
      html += ready;
    }
    EXPECT_LT(held, static_cast<std::size_t>(kCallerRows));
    html += page.row(rowOf("  Winter <news>  "));
    html += page.finish();
    EXPECT_EQ(titleOf(html), c.title);
    // Every row is in the block, the waiting ones too.
    const std::size_t pre = html.find("<pre class=\"kavro\">");
    ASSERT_NE(pre, std::string::npos);
    EXPECT_EQ(std::count(html.begin() + static_cast<long>(pre), html.end(), '\n'),
              c.blankRows + 3);  // the rows' line ends, </pre>'s and </html>'s
  }
}

TEST(HtmlPageRows, AFileWithoutTextIsTitledByItsName) {
  HtmlPage page({.fragment = false, .title = {}, .otherwise = "EMPTY.ANS", .blink = {}});
  EXPECT_EQ(titleOf(page.finish()), "EMPTY.ANS");
}

}  // namespace
}  // namespace kavro::view
