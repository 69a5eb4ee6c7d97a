/*
 * Turns rows of character cells into lines of UTF-8, with colour sequences written only where the
 * attribute changes.
 */
#include "kavro-view/text_view.h"

#include "console/cp437.h"
#include "console/terminal_mirror.h"

namespace kavro::view {

std::string textLine(const CellRow& row) {
  std::string text;
  std::size_t end = row.size();
  while (end > 0 && showsNothing(row[end - 1])) --end;
  // Here -1 stands for no attribute yet, so the first cell sets its colour; a row with no cells
  // left gets neither colour nor reset.
  int attribute = -1;
  for (std::size_t i = 0; i < end; ++i) {
    if (row[i].attr != attribute) {
      attribute = row[i].attr;
      text += attributeSgr(row[i].attr);
    }
    text += cp437Glyph(row[i].ch);
  }
  if (attribute >= 0) text += "\x1b[0m";
  text += '\n';
  return text;
}

std::string textView(const std::vector<CellRow>& rows) {
  std::string text;
  for (const CellRow& row : rows) text += textLine(row);
  return text;
}

}  // namespace kavro::view
