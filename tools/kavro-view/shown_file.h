#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "kavro-view/caller_terminal.h"
#include "kavro-view/sauce_record.h"

namespace kavro::view {

/// What was met in a file besides its rows.
struct ShownFile {
  std::size_t unknownCodes = 0;  ///< a display file's codes drawn as marked cells
};

/// Reads the file that the name finds (the program's file rules) a block at
/// a time: its SAUCE record, read first from its end, goes to `sauceRead`
/// (nothing where it has none); then its data, as the board sends it to an
/// ANSI caller where it is a compiled display file (see DisplayFile), go to
/// `piece` as ANSI bytes, piece by piece, until `done` (where given) says
/// that no more is wanted. Failures are raised as the program's.
ShownFile forEachShownPiece(std::string_view name,
                            const std::function<void(const std::optional<Sauce>&)>& sauceRead,
                            const std::function<void(std::string_view)>& piece,
                            const std::function<bool()>& done = {});

/// Shows the file that the name finds (the program's file rules) a block at
/// a time, so that the viewer's memory stays flat whatever its size: its
/// SAUCE record, read first from its end, goes to `sauceRead` (nothing where
/// it has none) before any row; then its data, as the board sends it to an
/// ANSI caller where it is a compiled display file (see DisplayFile), go
/// through a caller's terminal, and every row shown goes to `row` as it is
/// known. Failures are raised as the program's.
ShownFile showFileRows(std::string_view name,
                       const std::function<void(const std::optional<Sauce>&)>& sauceRead,
                       const CallerTerminal::RowSink& row);

}  // namespace kavro::view
