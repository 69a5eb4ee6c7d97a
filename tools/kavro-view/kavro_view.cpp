// kavro-view: shows a bulletin as a caller's 80-column ANSI terminal shows
// it, as text for a UTF-8 terminal or as a PNG picture.
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/tool_files.h"
#include "common/tool_main.h"
#include "kavro-view/caller_terminal.h"
#include "kavro-view/display_file.h"
#include "kavro-view/html_page.h"
#include "kavro-view/output_file.h"
#include "kavro-view/plain_copies.h"
#include "kavro-view/png_picture.h"
#include "kavro-view/row_diff.h"
#include "kavro-view/row_range.h"
#include "kavro-view/sauce_record.h"
#include "kavro-view/shown_file.h"
#include "kavro-view/stale_bulletin.h"
#include "kavro-view/text_view.h"

namespace {

using kavro::tools::writeText;

constexpr std::string_view kUsage =
    "usage: kavro-view [FILE] [--png OUT]\n"
    "       kavro-view --served [--png OUT]\n"
    "       kavro-view [FILE | --served] --html OUT [--fragment]\n"
    "       kavro-view [FILE | --served] --png|--utf8|--ascii OUT\n"
    "                  --sauce TITLE[,AUTHOR[,GROUP]]\n"
    "       kavro-view [FILE | --served] --utf8 OUT | --ascii OUT\n"
    "       kavro-view [FILE | --served] --png OUT --rows FIRST-LAST\n"
    "       kavro-view --diff OLD NEW\n"
    "Shows FILE (default: KAVRO.ANS in the current folder) as a caller's 80-column\n"
    "ANSI terminal shows it: as lines of UTF-8 text with colours, for a terminal or\n"
    "`less -R`, or with --png as a PNG picture in the PC's own font, written to OUT.\n"
    "A compiled display file (KAVRO.BBS; --served: the folder's) is shown as the\n"
    "board sends it to an ANSI caller. --html writes a web page of it to OUT, with\n"
    "--fragment only its <pre> block and style, for a page of the board's own.\n"
    "FILE's SAUCE record is never shown; --sauce gives the picture or the copy one.\n"
    "--utf8 writes FILE for a UTF-8 terminal, --ascii as plain 80-column text.\n"
    "--rows draws only rows FIRST to LAST (from 1) of the text in the picture.\n"
    "--diff lists the rows of the text that differ: \"-\" OLD's, \"+\" NEW's.\n"
    "Exit status 0 when shown, 1 when FILE cannot be read or OUT not written, 2 for\n"
    "a usage error, 3 when memory ran out.\n";

// The status of a view that ran out of memory.
constexpr int kOutOfMemory = 3;

// A failure said with the file's name as the user gave it.
int reportFailure(std::string_view name, const kavro::RunFailure& failure) {
  writeText(stderr, "kavro-view: " + std::string(name) + ": " +
                        std::string(kavro::failureMessage(failure.failure)) + "\n");
  return 1;
}

// The rows that differ between two bulletins, listed as they are found.
int listDifferences(const std::string& before, const std::string& after) {
  std::string reading = before;
  try {
    kavro::view::FileRows oldRows(before);
    reading = after;
    kavro::view::FileRows newRows(after);
    const std::size_t listed = kavro::view::diffRows(
        oldRows, newRows, [&](char sign, std::size_t row, const std::string& line) {
          writeText(stdout, kavro::view::diffLine(sign, row, line));
        });
    if (listed == 0)
      writeText(stdout, "kavro-view: " + before + " and " + after + " show the same rows\n");
  } catch (const kavro::RunFailure& failure) {
    std::fflush(stdout);
    return reportFailure(reading, failure);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int showFile(int argc, char** argv) {
  // A file-size limit comes back as a failed write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> names;
  std::optional<std::string> png;
  bool served = false;
  std::optional<std::string> html;
  bool fragment = false;
  std::optional<std::string> sauce;
  std::optional<std::string> utf8;
  std::optional<std::string> ascii;
  std::optional<std::string> rowsText;
  bool diff = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      writeText(stdout, kUsage);
      return 0;
    } else if (options && argument == "--png" && i + 1 < argc && !png && *argv[i + 1] != '\0') {
      png = argv[++i];
    } else if (options && argument == "--html" && i + 1 < argc && !html && *argv[i + 1] != '\0') {
      html = argv[++i];
    } else if (options && argument == "--utf8" && i + 1 < argc && !utf8 && *argv[i + 1] != '\0') {
      utf8 = argv[++i];
    } else if (options && argument == "--ascii" && i + 1 < argc && !ascii && *argv[i + 1] != '\0') {
      ascii = argv[++i];
    } else if (options && argument == "--sauce" && i + 1 < argc && !sauce) {
      sauce = argv[++i];
    } else if (options && argument == "--rows" && i + 1 < argc && !rowsText) {
      rowsText = argv[++i];
    } else if (options && argument == "--diff") {
      diff = true;
    } else if (options && argument == "--fragment") {
      fragment = true;
    } else if (options && argument == "--served") {
      served = true;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      writeText(stderr, kUsage);
      return 2;
    } else {
      names.emplace_back(argument);
    }
  }
  if (names.size() > 2 || (names.size() == 1 && names.front().empty()) ||
      (served && !names.empty()) || (html && png) || (fragment && !html) ||
      (sauce && !png && !utf8 && !ascii) ||
      int(html.has_value()) + int(png.has_value()) + int(utf8.has_value()) +
              int(ascii.has_value()) >
          1) {
    writeText(stderr, kUsage);
    return 2;
  }
  if (diff) {
    if (names.size() != 2 || served || png || html || utf8 || ascii || sauce || fragment ||
        rowsText) {
      writeText(stderr, kUsage);
      return 2;
    }
    return listDifferences(names[0], names[1]);
  }
  if (names.size() > 1 || (rowsText && !png)) {
    writeText(stderr, kUsage);
    return 2;
  }
  using namespace kavro;
  std::optional<view::RowRange> rowRange;
  if (rowsText) {
    rowRange = view::parseRowRange(*rowsText);
    if (!rowRange) {
      writeText(stderr,
                "kavro-view: --rows: \"" + *rowsText +
                    "\" is not FIRST-LAST, two row numbers from 1 with FIRST not after LAST\n");
      return 2;
    }
  }
  view::PictureExtras extras;
  if (sauce) {
    std::string why;
    extras.sauce = view::parseSauceNames(*sauce, &why);
    if (!extras.sauce) {
      writeText(stderr, "kavro-view: --sauce: " + why + "\n");
      return 2;
    }
  }
  const std::string source = served ? "KAVRO.BBS" : names.empty() ? "KAVRO.ANS" : names.front();

  // Read a block at a time: the text and the page go out row by row as they
  // are known; a picture keeps its rows.
  const bool asText = !html && !png && !utf8 && !ascii;
  std::optional<view::OutputFile> page;
  std::optional<view::HtmlPage> pageWriter;
  std::optional<std::string> pageError;
  if (html) {
    page.emplace(*html);
    pageError = page->open();
  }
  const auto toPage = [&](const std::string& bytes) {
    if (!pageError && !bytes.empty() && !page->append(bytes)) pageError = page->error();
  };
  std::vector<view::CellRow> rows;
  std::size_t shownRows = 0;
  std::size_t unknownCodes = 0;
  const auto sauceRead = [&](const std::optional<view::Sauce>& sauce) {
    // An art file's SAUCE record says what it is made for and is never shown.
    extras.iceColours = sauce && sauce->iceColours();
    if (sauce && sauce->width() && *sauce->width() != view::kCallerColumns) {
      writeText(stderr, "kavro-view: " + source + ": its SAUCE record asks for " +
                            std::to_string(*sauce->width()) +
                            " columns; shown as a caller's 80-column terminal shows it\n");
    }
    if (html) {
      std::optional<std::string> title;
      if (sauce && !sauce->title.empty()) title = view::utf8Text(sauce->title);
      pageWriter.emplace(view::HtmlPage::Options{
          .fragment = fragment,
          .title = title,
          .otherwise = source,
          .blink = extras.iceColours ? view::BlinkBit::BrightBackground : view::BlinkBit::Steady});
    }
  };
  const auto shown = [&](const view::CellRow& row) {
    ++shownRows;
    if (asText) {
      writeText(stdout, view::textLine(row));
    } else if (html) {
      toPage(pageWriter->row(row));
    } else if (rowRange && !rowRange->holds(shownRows)) {
      // Outside the part drawn.
    } else if (!png || rows.size() < view::kMostPictureRows) {
      rows.push_back(row);
    }
  };
  if (std::optional<std::string> stale = view::staleBulletinWarning(source)) {
    writeText(stderr, "kavro-view: " + *stale + "\n");
  }
  // A copy is written as it is read, beside its file until it is whole.
  const std::optional<std::string> copyName = utf8 ? utf8 : ascii;
  std::optional<view::OutputFile> copy;
  bool copying = true;
  std::uint64_t copied = 0;
  std::uint16_t copiedRows = 0;
  const auto toCopy = [&](const std::string& bytes) {
    if (copying) copying = copy->append(bytes);
    copied += bytes.size();
  };
  if (copyName) {
    copy.emplace(*copyName);
    if (std::optional<std::string> error = copy->open()) {
      writeText(stderr, "kavro-view: " + *copyName + ": " + *error + "\n");
      return 1;
    }
  }
  try {
    if (utf8) {
      view::Utf8Copy bytes;
      unknownCodes = view::forEachShownPiece(source, sauceRead, [&](std::string_view piece) {
                       toCopy(bytes.feed(piece));
                     }).unknownCodes;
    } else if (ascii) {
      unknownCodes = view::showFileRows(source, sauceRead, [&](const view::CellRow& row) {
                       toCopy(view::asciiLine(row));
                       if (copiedRows < 0xFFFF) ++copiedRows;
                     }).unknownCodes;
    } else {
      unknownCodes = view::showFileRows(source, sauceRead, shown).unknownCodes;
    }
  } catch (const RunFailure& failure) {
    return reportFailure(source, failure);
  }
  // Said once, after all that was shown.
  const auto countUnknown = [&] {
    if (unknownCodes == 0) return;
    writeText(stderr,
              "kavro-view: " + source + ": " + std::to_string(unknownCodes) +
                  (unknownCodes == 1 ? " code" : " codes") +
                  " of the board's that the viewer does not show, each marked white on red\n");
  };
  if (copy) {
    if (extras.sauce) {
      // Character art: ANSI or plain ASCII, 80 columns, the lines where
      // they are counted (0: unsaid), iCE colours as the file had them.
      const auto size = static_cast<std::uint32_t>(copied > 0xFFFFFFFFu ? 0 : copied);
      toCopy(view::sauceRecord(*extras.sauce, size, 1, ascii ? 0 : 1, view::kCallerColumns,
                               copiedRows, 0, utf8 && extras.iceColours ? 0x01 : 0x00));
    }
    std::optional<std::string> error = copying ? copy->commit() : copy->error();
    if (error) {
      writeText(stderr, "kavro-view: " + *copyName + ": " + *error + "\n");
      return 1;
    }
    countUnknown();
    return 0;
  }
  if (html) {
    toPage(pageWriter->finish());
    if (!pageError) pageError = page->commit();
    if (pageError) {
      writeText(stderr, "kavro-view: " + *html + ": " + *pageError + "\n");
      return 1;
    }
    countUnknown();
    return 0;
  }
  if (png) {
    if (rowRange && rowRange->last > shownRows) {
      writeText(stderr, "kavro-view: --rows " + *rowsText + ": " + source + " shows " +
                            std::to_string(shownRows) + (shownRows == 1 ? " row" : " rows") +
                            "; nothing written\n");
      return 1;
    }
    std::optional<std::string> error =
        view::tooHighAPicture(rowRange ? rowRange->last - rowRange->first + 1 : shownRows);
    if (!error) error = view::writePng(rows, *png, extras);
    if (error) {
      writeText(stderr, "kavro-view: " + *png + ": " + *error + "\n");
      return 1;
    }
    countUnknown();
    return 0;
  }
  const bool written = kavro::tools::flushText(stdout);
  countUnknown();
  return written ? 0 : 1;
}

// Memory that runs out has a status of its own, apart from a wrong command
// line's.
int showFileInMemory(int argc, char** argv) {
  try {
    return showFile(argc, argv);
  } catch (const std::bad_alloc&) {
    kavro::tools::flushText(stdout);
    writeText(stderr, "kavro-view: Out of memory\n");
    return kOutOfMemory;
  }
}

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-view", showFileInMemory, argc, argv);
}
