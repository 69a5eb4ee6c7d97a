#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavro-view/caller_terminal.h"
#include "kavro-view/sauce_record.h"

namespace kavro::view {

/// The most rows a picture holds: the PNG library refuses an image higher
/// than a million pixels.
constexpr std::size_t kMostPictureRows = 1'000'000 / 16;

/// Why a picture of so many rows is refused: nothing where it is not.
std::optional<std::string> tooHighAPicture(std::size_t rows);

/// The rows as a PNG picture drawn by libansilove in its code page 437 font,
/// 8x16 pixels a cell: 640 pixels wide, 16 a row. Blinking is drawn steady.
/// It replaces the file at `path` only once whole (see OutputFile); a
/// picture of more rows than kMostPictureRows is refused before anything is
/// drawn. Nothing on success, else why the picture could not be made; a
/// picture that needs more memory than there is throws std::bad_alloc.
/// What a picture may have besides its rows: the blink bit drawn as the
/// bright background ("iCE colours"), and a SAUCE record after it for art
/// viewers.
struct PictureExtras {
  bool iceColours = false;
  std::optional<SauceNames> sauce;
};
std::optional<std::string> writePng(const std::vector<CellRow>& rows, const std::string& path,
                                    const PictureExtras& extras = {});

/// The rows as an ANSI file in the PC's own terms, for the library to draw:
/// every row its 80 cells whole (a full row moves on by itself, so no line
/// ends), each colour as reset, bold for the bright colours, blink, and the
/// low colour numbers.
std::string pcAnsi(const std::vector<CellRow>& rows);

}  // namespace kavro::view
