#pragma once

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

/// The rows as one `<pre class="kavro">` block and the style it needs, for a
/// page of a board's own: 80 columns of cells 18 pixels high in a monospace
/// font, the glyphs as Unicode, each run of one colour a span whose classes
/// name the PC colours (f0-f15 foreground, b0-b15 background). Text is
/// escaped, so no byte of a news item becomes markup. No script, no outside
/// file.
std::string htmlFragment(const std::vector<CellRow>& rows, BlinkBit blink = BlinkBit::Steady);

/// A whole HTML5 page around the fragment, titled `title` where given, else
/// by the first row that shows any text.
std::string htmlPage(const std::vector<CellRow>& rows, std::optional<std::string> title = {},
                     BlinkBit blink = BlinkBit::Steady);

/// The text with <, >, & and " as character references.
std::string escapeHtml(std::string_view text);

}  // namespace kavro::view
