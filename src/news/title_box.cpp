/*
 * Turns a month code into its name and works out the size of a title box, shortening the caller's
 * title in place when it is too long. Widths count text without its outer spaces.
 */
#include "news/title_box.h"

#include <array>

namespace kavro {
namespace {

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

}  // namespace

std::string_view monthNameOf(std::string_view code) {
  // The codes are "01".."12", so the code itself tells the entry.
  if (code.size() == 2 && (code[0] == '0' || code[0] == '1') && code[1] >= '0' && code[1] <= '9') {
    const int number = (code[0] - '0') * 10 + (code[1] - '0');
    // "00" and "13" to "19" pass the digit test above but have no entry.
    const MonthEntry* month =
        number >= 1 && number <= 12 ? &kMonthTable[static_cast<std::size_t>(number - 1)] : nullptr;
    if (month != nullptr && month->code == code) return month->name;
  }
  return {};
}

int trimmedLength(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  return static_cast<int>(text.find_last_not_of(' ') - first + 1);
}

TitleBox fitTitleBox(std::string_view monthName, std::string& title) {
  TitleBox box;
  const int m = trimmedLength(monthName);
  int t = trimmedLength(title);
  // With "September" and 60 letters, 9 + 60 + 7 is 76, so 11 bytes go and 49 stay; ruleWidth is 66
  // and rightFill 5. If 11 spaces follow the letters, only they are cut, t stays 60 and rightFill
  // is -6.
  if (m + t + 7 > kBoxLimit) {
    // The month name is at most nine characters, so at least 49 remain.
    box.cut = static_cast<std::size_t>(m + t + 7 - kBoxLimit);
    title.erase(title.size() - box.cut);
    t = trimmedLength(title);
  }
  box.ruleWidth = m + t + 8;
  box.rightFill = 63 - (m + t);
  return box;
}

}  // namespace kavro
