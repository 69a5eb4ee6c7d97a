/*
 * Turns rows of terminal cells into HTML, giving back a string per row for the caller to write out
 * in order. A whole page without a given title holds its first rows in waiting_ until a title is
 * found; start() then gives the head, the style and the held rows, and later rows go straight
 * through rowHtml(). finish() closes what start() opened, and starts the page itself if no row
 * did, so it belongs once after the last row. htmlFragment() and htmlPage() run this sequence over
 * a list of rows.
 */
#include "kavro-view/html_page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/cp437.h"

namespace kavro::view {
namespace {

// The PC's own sixteen colours, as the picture draws them.
constexpr std::array<const char*, 16> kPalette{
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string style() {
  // Every cell is 18 pixels high, the font's own height, its background
  // too: box lines and rows of blocks join, and each cell stands where the
  // terminal has it.
  std::string css =
      "<style>\n"
      "pre.kavro{display:inline-block;margin:0;padding:0;width:80ch;"
      "background:#000000;color:#aaaaaa;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",\"Noto Sans Mono\",Menlo,Consolas,"
      "\"Courier New\",monospace;font-size:16px;line-height:18px;white-space:pre;"
      "font-variant-ligatures:none}\n"
      "pre.kavro span{display:inline-block;height:18px;vertical-align:top}\n";
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    css += "pre.kavro .f" + std::to_string(i) + "{color:" + kPalette[i] + "}";
    css += "pre.kavro .b" + std::to_string(i) + "{background:" + kPalette[i] + "}\n";
  }
  css += "</style>\n";
  return css;
}

std::string glyphs(const CellRow& row, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) text += cp437Glyph(row[i].ch);
  return text;
}

// The row's text, its blanks at both ends left out.
std::string textOf(const CellRow& row) {
  const auto shows = [](const Cell& cell) { return cell.ch != ' ' && cell.ch != 0; };
  const auto first = std::find_if(row.begin(), row.end(), shows);
  if (first == row.end()) return "";
  // The base of a reverse iterator lies one past the cell it found, which makes the range
  // half-open: for two blanks, "AB" and more blanks, first is at 2 and last at 4.
  const auto last = std::find_if(row.rbegin(), row.rend(), shows).base();
  return glyphs(row, static_cast<std::size_t>(first - row.begin()),
                static_cast<std::size_t>(last - row.begin()));
}

}  // namespace

// Each character is looked at once, so the & of a reference just written is not escaped again.
std::string escapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

HtmlPage::HtmlPage(Options options) : options_(std::move(options)) {}

std::string HtmlPage::start(std::string_view title) {
  started_ = true;
  std::string html;
  if (!options_.fragment) {
    html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           escapeHtml(title) +
           "</title>\n<style>body{margin:0;padding:16px;background:#202020}</style>\n</head>\n"
           "<body>\n";
  }
  html += style() + "<pre class=\"kavro\">";
  // The exchange leaves waiting_ empty, which frees the held rows and keeps them from being
  // written twice.
  for (const CellRow& row : std::exchange(waiting_, {})) html += rowHtml(row);
  return html;
}

std::string HtmlPage::rowHtml(const CellRow& row) {
  std::string html;
  if (rows_++ > 0) html += '\n';
  // Only cells that show nothing are cut from the end; a blank on a coloured background stays, as
  // its colour is visible.
  std::size_t end = row.size();
  while (end > 0 && showsNothing(row[end - 1])) --end;
  for (std::size_t i = 0; i < end;) {
    std::size_t run = i;
    while (run < end && row[run].attr == row[i].attr) ++run;
    const std::uint8_t attr = row[i].attr;
    // For attribute 0x9F, bright background gives 9 (class b9), while steady masks off the blink
    // bit and gives 1 (class b1).
    const int background =
        options_.blink == BlinkBit::BrightBackground ? attr >> 4 : (attr >> 4) & 7;
    const std::string text = escapeHtml(glyphs(row, i, run));
    // Light grey on black is what the pre block itself is styled with, so such a run needs no
    // span.
    if (attr == 0x07) {
      html += text;
    } else {
      html += "<span class=\"f" + std::to_string(attr & 0x0F) + " b" + std::to_string(background) +
              "\">" + text + "</span>";
    }
    i = run;
  }
  return html;
}

std::string HtmlPage::row(const CellRow& row) {
  if (started_) return rowHtml(row);
  if (options_.fragment) return start("") + rowHtml(row);
  if (options_.title) return start(*options_.title) + rowHtml(row);
  if (std::string text = textOf(row); !text.empty()) return start(text) + rowHtml(row);
  // A row without text is held, and the 25th such row starts the page under the fallback title.
  // That row is already in waiting_, so start() writes it and it must not be added again here.
  waiting_.push_back(row);
  return waiting_.size() < kCallerRows ? "" : start(options_.otherwise);
}

std::string HtmlPage::finish() {
  std::string html;
  if (!started_) html = start(options_.title ? *options_.title : options_.otherwise);
  html += "</pre>\n";
  if (!options_.fragment) html += "</body>\n</html>\n";
  return html;
}

std::string htmlFragment(const std::vector<CellRow>& rows, BlinkBit blink) {
  HtmlPage page({.fragment = true, .title = {}, .otherwise = "", .blink = blink});
  std::string html;
  for (const CellRow& row : rows) html += page.row(row);
  return html + page.finish();
}

// With no title given and no text in the first 25 rows, the page's title is empty, since the
// fallback here is an empty string.
std::string htmlPage(const std::vector<CellRow>& rows, std::optional<std::string> title,
                     BlinkBit blink) {
  HtmlPage page({.fragment = false, .title = std::move(title), .otherwise = "", .blink = blink});
  std::string html;
  for (const CellRow& row : rows) html += page.row(row);
  return html + page.finish();
}

}  // namespace kavro::view
