#pragma once

#include <string>
#include <string_view>

#include "kavro-view/caller_terminal.h"

namespace kavro::view {

/// The file for a UTF-8 terminal, piece by piece: the same bytes, its escape
/// sequences and CR LF included, but each byte a caller's terminal shows as a
/// code page 437 glyph (past ASCII, and the control bytes it does not act
/// on) as that glyph in UTF-8; NUL dropped; nothing from the first 0x1A on.
class Utf8Copy {
 public:
  std::string feed(std::string_view piece);

 private:
  bool ended_ = false;
};

/// A row in plain ASCII, for a mail or a plain-text board: no escape
/// sequences; the single and double line glyphs as '-' and '=' across, '|'
/// down and '+' where lines meet or turn; letters past ASCII as their
/// nearest ASCII letter; any other glyph as '?'. Blanks at its end left out,
/// then CR LF.
std::string asciiLine(const CellRow& row);

}  // namespace kavro::view
