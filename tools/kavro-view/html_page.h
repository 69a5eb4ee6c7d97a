#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavro-view/caller_terminal.h"

namespace kavro::view {

/// How the blink bit shows on a page: not at all (the colours steady, as in
/// the picture), or as the bright background of the sixteen-colour
/// ("iCE colour") art that uses the bit so.
enum class BlinkBit { Steady, BrightBackground };

/// The rows as a web page, row by row, so that a file of any size needs
/// the memory of a screen: one `<pre class="kavro">` block and the style it
/// needs, 80 columns of cells 18 pixels high in a monospace font, the
/// glyphs as Unicode, each run of one colour a span whose classes name the
/// PC colours (f0-f15 foreground, b0-b15 background). Text is escaped, so
/// no byte of a news item becomes markup. No script, no outside file.
///
/// A whole HTML5 page is titled `title` where given, else by its first row
/// that shows any text within the first screen (25 rows), else
/// `otherwise`; the rows before that one wait for it. A fragment is the
/// style and the block alone, for a page of a board's own.
class HtmlPage {
 public:
  struct Options {
    bool fragment = false;
    std::optional<std::string> title;  ///< UTF-8
    std::string otherwise;             ///< UTF-8
    BlinkBit blink = BlinkBit::Steady;
  };
  explicit HtmlPage(Options options);

  /// The page's bytes that this row makes ready (none while the head waits
  /// for its title).
  std::string row(const CellRow& row);
  /// The rest of the page.
  std::string finish();

 private:
  std::string start(std::string_view title);
  std::string rowHtml(const CellRow& row);

  Options options_;
  std::vector<CellRow> waiting_;  // rows before the title is known
  bool started_ = false;
  std::size_t rows_ = 0;
};

/// The rows as a fragment or a page at once (see HtmlPage).
std::string htmlFragment(const std::vector<CellRow>& rows, BlinkBit blink = BlinkBit::Steady);
std::string htmlPage(const std::vector<CellRow>& rows, std::optional<std::string> title = {},
                     BlinkBit blink = BlinkBit::Steady);

/// The text with <, >, & and " as character references.
std::string escapeHtml(std::string_view text);

}  // namespace kavro::view
