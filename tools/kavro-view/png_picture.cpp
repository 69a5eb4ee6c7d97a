#include "kavro-view/png_picture.h"

#include <ansilove.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "console/colour_order.h"
#include "kavro-view/output_file.h"
#include "platform/file_descriptor.h"
#include "platform/host_files.h"

namespace kavro::view {
namespace {

std::string pcSgr(std::uint8_t attr) {
  std::string sgr = "\x1b[0;";
  if (attr & 0x08) sgr += "1;";
  if (attr & 0x80) sgr += "5;";
  sgr += std::to_string(30 + swapRedAndBlue(attr & 0x07)) + ";" +
         std::to_string(40 + swapRedAndBlue((attr >> 4) & 0x07)) + "m";
  return sgr;
}

// Cleans the library's context on every way out.
class Drawing {
 public:
  Drawing() { ready_ = ansilove_init(&context_, &options_) == 0; }
  ~Drawing() {
    if (ready_) ansilove_clean(&context_);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  /// The picture of the ANSI file, kept by the library until it goes.
  std::optional<std::string> draw(const std::string& input, bool iceColours) {
    if (!ready_) return "the drawing library could not start";
    options_.icecolors = iceColours;
    options_.columns = kCallerColumns;
    options_.font = ANSILOVE_FONT_CP437;
    options_.bits = 8;
    std::string in = input;
    if (ansilove_loadfile(&context_, in.data()) != 0) return ansilove_error(&context_);
    if (ansilove_ansi(&context_, &options_) != 0) {
      // Its canvas and its picture are all it allocates there.
      if (context_.error == ANSILOVE_MEMORY_ERROR || context_.error == ANSILOVE_GD_ERROR) {
        throw std::bad_alloc();
      }
      return ansilove_error(&context_);
    }
    if (context_.png.buffer == nullptr || context_.png.length <= 0) {
      return "the drawing library made no picture";
    }
    return std::nullopt;
  }

  std::string_view picture() const {
    return {reinterpret_cast<const char*>(context_.png.buffer),
            static_cast<std::size_t>(context_.png.length)};
  }

 private:
  ansilove_ctx context_{};
  ansilove_options options_{};
  bool ready_ = false;
};

}  // namespace

std::string pcAnsi(const std::vector<CellRow>& rows) {
  std::string ansi;
  for (const CellRow& row : rows) {
    int attribute = -1;
    for (const Cell& cell : row) {
      if (cell.attr != attribute) {
        attribute = cell.attr;
        ansi += pcSgr(cell.attr);
      }
      ansi += static_cast<char>(cell.ch);
    }
  }
  return ansi;
}

std::optional<std::string> tooHighAPicture(std::size_t rows) {
  if (rows <= kMostPictureRows) return std::nullopt;
  return std::to_string(rows) + " rows are more than a PNG picture holds (" +
         std::to_string(kMostPictureRows) + " rows of 16 pixels)";
}

std::optional<std::string> writePng(const std::vector<CellRow>& rows, const std::string& path,
                                    const PictureExtras& extras) {
  if (std::optional<std::string> refused = tooHighAPicture(rows.size())) return refused;
  // A picture has at least one row: an empty file is one blank row.
  const std::vector<CellRow> blank(1, CellRow(kCallerColumns));
  // The library reads its input from a named file; a memory file leaves
  // nothing behind, also when the program is killed.
  host::FileDescriptor input(memfd_create("kavro-view", MFD_CLOEXEC));
  if (!input.isOpen() || !host::writeAll(input.get(), pcAnsi(rows.empty() ? blank : rows))) {
    return std::string(std::strerror(errno));
  }
  Drawing drawing;
  if (std::optional<std::string> error =
          drawing.draw("/proc/self/fd/" + std::to_string(input.get()), extras.iceColours)) {
    return error;
  }
  OutputFile out(path);
  if (std::optional<std::string> error = out.open()) return error;
  if (!out.append(drawing.picture())) return out.error();
  if (extras.sauce) {
    // A bitmap's record: pixels wide and high, and the bits a pixel of
    // the picture's header.
    const std::string_view picture = drawing.picture();
    const auto bits = static_cast<std::uint16_t>(picture.size() > 24 ? picture[24] : 0);
    // A height that the record's 16 bits cannot hold is left unsaid (0).
    const std::size_t high = std::max<std::size_t>(rows.size(), 1) * 16;
    const auto rowsDrawn = static_cast<std::uint16_t>(high > 0xFFFF ? 0 : high);
    if (!out.append(sauceRecord(*extras.sauce, static_cast<std::uint32_t>(picture.size()), 2, 10,
                                kCallerColumns * 8, rowsDrawn, bits))) {
      return out.error();
    }
  }
  return out.commit();
}

}  // namespace kavro::view
