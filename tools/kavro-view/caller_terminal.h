#pragma once

#include <string_view>
#include <vector>

#include "console/screen.h"

namespace kavro::view {

/// A caller's terminal: the 80 columns a bulletin is made for, and the 25
/// rows of a PC text screen, which cursor addressing counts in.
constexpr int kCallerRows = 25;
constexpr int kCallerColumns = 80;

using CellRow = std::vector<Cell>;

/// A blank on black, whatever its foreground: a cell that shows nothing.
inline bool showsNothing(const Cell& cell) { return cell.ch == ' ' && (cell.attr & 0x70) == 0; }

/// What a caller's ANSI terminal shows of a file of code page 437 text and
/// ANSI sequences: every row it showed, those that scrolled off the top
/// first, down to the last row that shows anything. The file ends at its
/// first 0x1A, as a display file does.
std::vector<CellRow> callerTerminalRows(std::string_view ansi);

/// The bytes to feed a UTF-8 terminal so that it shows what a caller's
/// terminal shows: the control bytes a terminal acts on (BEL, BS, TAB, LF,
/// CR, ESC) and ASCII as they are, NUL dropped, every other byte as its code
/// page 437 glyph; nothing from the first 0x1A on. A clear screen (CSI 2 J)
/// also homes the cursor, as on a PC.
std::string terminalBytes(std::string_view ansi);

}  // namespace kavro::view
