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
    // The rows already listed leave the buffer before the message goes to standard error, so the
    // two keep their order where both reach one terminal.
    std::fflush(stdout);
    return reportFailure(reading, failure);
  }
  // The status tells whether the list could be written, not whether the bulletins differ. A
  // buffered write may fail only at the flush, and ferror still knows of one that failed earlier.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

/// What the command line asks for.
struct ViewOptions {
  // Two names are taken only with --diff; every other view takes one at most, and none stands for
  // the default file.
  std::vector<std::string> names;
  std::optional<std::string> png;
  bool served = false;
  std::optional<std::string> html;
  bool fragment = false;
  std::optional<std::string> sauce;
  std::optional<std::string> utf8;
  std::optional<std::string> ascii;
  // Kept as typed, so that the messages about a bad or too long range can quote it; showFile
  // parses it.
  std::optional<std::string> rowsText;
  bool diff = false;
};

enum class Parsed { Run, Help, Wrong };

/// The options read, and whether they go together.
Parsed parseOptions(int argc, char** argv, ViewOptions& o) {
  // Turned off by "--", after which every argument is a file name, even one that begins with a
  // dash.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      // Help wins over whatever follows it, but an argument already found wrong before it has
      // returned Wrong.
      return Parsed::Help;
    } else if (options && argument == "--png" && i + 1 < argc && !o.png && *argv[i + 1] != '\0') {
      // An option that is repeated, or lacks its value, fails this test and falls through to the
      // dash test below, which makes it a usage error. The value is taken whatever it looks like:
      // "--png --html" names a picture called --html.
      o.png = argv[++i];
    } else if (options && argument == "--html" && i + 1 < argc && !o.html && *argv[i + 1] != '\0') {
      o.html = argv[++i];
    } else if (options && argument == "--utf8" && i + 1 < argc && !o.utf8 && *argv[i + 1] != '\0') {
      o.utf8 = argv[++i];
    } else if (options && argument == "--ascii" && i + 1 < argc && !o.ascii &&
               *argv[i + 1] != '\0') {
      o.ascii = argv[++i];
    } else if (options && argument == "--sauce" && i + 1 < argc && !o.sauce) {
      // An empty value gets through here, unlike an output name; parseSauceNames judges the text
      // later and gives the reason when it refuses it.
      o.sauce = argv[++i];
    } else if (options && argument == "--rows" && i + 1 < argc && !o.rowsText) {
      o.rowsText = argv[++i];
    } else if (options && argument == "--diff") {
      o.diff = true;
    } else if (options && argument == "--fragment") {
      o.fragment = true;
    } else if (options && argument == "--served") {
      o.served = true;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      // A lone "-" is too short for this test and counts as a file name.
      return Parsed::Wrong;
    } else {
      o.names.emplace_back(argument);
    }
  }
  // At most one output form may be asked for, and the functions that write them rely on it.
  // --served brings its own file name, so it excludes any other; --sauce needs an output that can
  // carry a record, which leaves out the web page and standard output.
  if (o.names.size() > 2 || (o.names.size() == 1 && o.names.front().empty()) ||
      (o.served && !o.names.empty()) || (o.html && o.png) || (o.fragment && !o.html) ||
      (o.sauce && !o.png && !o.utf8 && !o.ascii) ||
      int(o.html.has_value()) + int(o.png.has_value()) + int(o.utf8.has_value()) +
              int(o.ascii.has_value()) >
          1) {
    return Parsed::Wrong;
  }
  if (o.diff) {
    // A comparison takes exactly two names and nothing else, so showFile can branch to it before
    // it looks at any other option.
    const bool alone = o.names.size() == 2 && !o.served && !o.png && !o.html && !o.utf8 &&
                       !o.ascii && !o.sauce && !o.fragment && !o.rowsText;
    return alone ? Parsed::Run : Parsed::Wrong;
  }
  if (o.names.size() > 1 || (o.rowsText && !o.png)) return Parsed::Wrong;
  return Parsed::Run;
}

void warnIfStale(const std::string& source) {
  // This is only a warning: the view goes on and its exit status is unaffected.
  if (std::optional<std::string> stale = kavro::view::staleBulletinWarning(source)) {
    writeText(stderr, "kavro-view: " + *stale + "\n");
  }
}

/// What an art file's SAUCE record says, which is never shown: its iCE
/// colours, and a width other than the caller's, said.
void takeSauce(const std::optional<kavro::view::Sauce>& sauce, const std::string& source,
               kavro::view::PictureExtras& extras) {
  // Without a record this is false. The callers read extras only after this has run, because the
  // page's blink setting and the copy's own record depend on it.
  extras.iceColours = sauce && sauce->iceColours();
  if (sauce && sauce->width() && *sauce->width() != kavro::view::kCallerColumns) {
    writeText(stderr, "kavro-view: " + source + ": its SAUCE record asks for " +
                          std::to_string(*sauce->width()) +
                          " columns; shown as a caller's 80-column terminal shows it\n");
  }
}

/// Said once, after all that was shown.
void sayUnknownCodes(const std::string& source, std::size_t unknownCodes) {
  if (unknownCodes == 0) return;
  writeText(stderr,
            "kavro-view: " + source + ": " + std::to_string(unknownCodes) +
                (unknownCodes == 1 ? " code" : " codes") +
                " of the board's that the viewer does not show, each marked white on red\n");
}

/// --utf8 or --ascii: a copy written as it is read, beside its file until
/// it is whole.
int writeCopy(const ViewOptions& options, const std::string& source,
              kavro::view::PictureExtras& extras) {
  using namespace kavro;
  warnIfStale(source);
  const std::string& copyName = options.utf8 ? *options.utf8 : *options.ascii;
  view::OutputFile copy(copyName);
  // The output is opened before the source is read, so a name that cannot be written is reported
  // without going through the file.
  if (std::optional<std::string> error = copy.open()) {
    writeText(stderr, "kavro-view: " + copyName + ": " + *error + "\n");
    return 1;
  }
  bool copying = true;
  std::uint64_t copied = 0;
  std::uint16_t copiedRows = 0;
  // After the first failed append nothing more is appended, though the source is still read to its
  // end; the error is fetched once reading is over. A read failure met in the meantime is
  // therefore the one reported.
  const auto toCopy = [&](const std::string& bytes) {
    if (copying) copying = copy.append(bytes);
    copied += bytes.size();
  };
  const auto sauceRead = [&](const std::optional<view::Sauce>& sauce) {
    takeSauce(sauce, source, extras);
  };
  std::size_t unknownCodes = 0;
  try {
    if (options.utf8) {
      view::Utf8Copy bytes;
      // This copy is made from pieces of bytes, not rows, so copiedRows stays 0, which the record
      // takes as unsaid.
      unknownCodes = view::forEachShownPiece(source, sauceRead, [&](std::string_view piece) {
                       toCopy(bytes.feed(piece));
                     }).unknownCodes;
    } else {
      unknownCodes = view::showFileRows(source, sauceRead, [&](const view::CellRow& row) {
                       toCopy(view::asciiLine(row));
                       // The count stops at 65535, the most its 16 bits hold: 70000 rows are given
                       // as 65535, where a plain increment would wrap round to 4464.
                       if (copiedRows < 0xFFFF) ++copiedRows;
                     }).unknownCodes;
    }
  } catch (const RunFailure& failure) {
    return reportFailure(source, failure);
  }
  // The record comes last because it states the size and the row count, known only now. The size
  // is taken before the record is appended, since toCopy adds the record's own bytes to copied as
  // well.
  if (extras.sauce) {
    // Character art: ANSI or plain ASCII, 80 columns, the lines where
    // they are counted (0: unsaid), iCE colours as the file had them.
    const auto size = static_cast<std::uint32_t>(copied > 0xFFFFFFFFu ? 0 : copied);
    toCopy(view::sauceRecord(*extras.sauce, size, 1, options.ascii ? 0 : 1, view::kCallerColumns,
                             copiedRows, 0, options.utf8 && extras.iceColours ? 0x01 : 0x00));
  }
  // The copy is committed only when every append succeeded; otherwise the stored error is reported
  // and commit() is not called.
  std::optional<std::string> error = copying ? copy.commit() : copy.error();
  if (error) {
    writeText(stderr, "kavro-view: " + copyName + ": " + *error + "\n");
    return 1;
  }
  sayUnknownCodes(source, unknownCodes);
  return 0;
}

/// --html: the page goes out row by row as the rows are known.
int writePage(const ViewOptions& options, const std::string& source,
              kavro::view::PictureExtras& extras) {
  using namespace kavro;
  view::OutputFile page(*options.html);
  // A failed open does not return here: the source is still read, toPage drops the bytes, and the
  // error is reported at the end unless reading the source fails first.
  std::optional<std::string> pageError = page.open();
  std::optional<view::HtmlPage> pageWriter;
  const auto toPage = [&](const std::string& bytes) {
    // The first error is kept and stops all later appends. Empty strings are normal here, as rows
    // held back for a title give none.
    if (!pageError && !bytes.empty() && !page.append(bytes)) pageError = page.error();
  };
  // The page writer exists only once this has run, so it must be called before the first row
  // arrives, and also for a file that has no record.
  const auto sauceRead = [&](const std::optional<view::Sauce>& sauce) {
    takeSauce(sauce, source, extras);
    std::optional<std::string> title;
    // An empty title in the record counts as none, which leaves the page to take its title from
    // the first row with text, or else from the source's name.
    if (sauce && !sauce->title.empty()) title = view::utf8Text(sauce->title);
    pageWriter.emplace(view::HtmlPage::Options{
        .fragment = options.fragment,
        .title = title,
        .otherwise = source,
        .blink = extras.iceColours ? view::BlinkBit::BrightBackground : view::BlinkBit::Steady});
  };
  warnIfStale(source);
  std::size_t unknownCodes = 0;
  try {
    unknownCodes = view::showFileRows(source, sauceRead, [&](const view::CellRow& row) {
                     toPage(pageWriter->row(row));
                   }).unknownCodes;
  } catch (const RunFailure& failure) {
    return reportFailure(source, failure);
  }
  // A file that shows no row still gives a complete page, since finish() writes the head when no
  // row has.
  toPage(pageWriter->finish());
  if (!pageError) pageError = page.commit();
  if (pageError) {
    writeText(stderr, "kavro-view: " + *options.html + ": " + *pageError + "\n");
    return 1;
  }
  sayUnknownCodes(source, unknownCodes);
  return 0;
}

/// The text on standard output row by row, or with --png the picture of
/// the rows kept (those of --rows).
int showRows(const ViewOptions& options, const std::string& source,
             kavro::view::PictureExtras& extras,
             const std::optional<kavro::view::RowRange>& rowRange) {
  using namespace kavro;
  std::vector<view::CellRow> rows;
  std::size_t shownRows = 0;
  const auto shown = [&](const view::CellRow& row) {
    // Every row is counted, also those not kept. The count is thus the row's number from 1 when
    // the range is tested, and the total once the file is read.
    ++shownRows;
    if (!options.png) {
      writeText(stdout, view::textLine(row));
    } else if (rowRange && !rowRange->holds(shownRows)) {
      // Outside the part drawn.
    } else if (rows.size() < view::kMostPictureRows) {
      // The cap bounds the memory a very long file can take. Counting goes on past it, so the
      // height check below sees the real number of rows and not the shortened list.
      rows.push_back(row);
    }
  };
  const auto sauceRead = [&](const std::optional<view::Sauce>& sauce) {
    takeSauce(sauce, source, extras);
  };
  warnIfStale(source);
  std::size_t unknownCodes = 0;
  try {
    unknownCodes = view::showFileRows(source, sauceRead, shown).unknownCodes;
  } catch (const RunFailure& failure) {
    return reportFailure(source, failure);
  }
  if (!options.png) {
    // The text is flushed before the note on unknown codes, so that the note comes after it; a
    // failed flush gives status 1.
    const bool written = tools::flushText(stdout);
    sayUnknownCodes(source, unknownCodes);
    return written ? 0 : 1;
  }
  // A range that runs past the end is refused, not shortened: --rows 10-40 of a file that shows 30
  // rows writes no picture and gives status 1.
  if (rowRange && rowRange->last > shownRows) {
    writeText(stderr, "kavro-view: --rows " + *options.rowsText + ": " + source + " shows " +
                          std::to_string(shownRows) + (shownRows == 1 ? " row" : " rows") +
                          "; nothing written\n");
    return 1;
  }
  // Both ends of the range count, so 10-40 is 31 rows. This test must come before writePng,
  // because rows may have been cut at the cap and would otherwise be drawn as if complete.
  std::optional<std::string> error =
      view::tooHighAPicture(rowRange ? rowRange->last - rowRange->first + 1 : shownRows);
  if (!error) error = view::writePng(rows, *options.png, extras);
  if (error) {
    writeText(stderr, "kavro-view: " + *options.png + ": " + *error + "\n");
    return 1;
  }
  sayUnknownCodes(source, unknownCodes);
  return 0;
}

}  // namespace

// Everything that can be wrong with the command line is settled first, with status 2, before any
// bulletin is read or output opened. Only then is the work passed to the one function that fits
// the output asked for.
int showFile(int argc, char** argv) {
  // A file-size limit comes back as a failed write, not as a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  ViewOptions options;
  const Parsed parsed = parseOptions(argc, argv, options);
  if (parsed != Parsed::Run) {
    // Help that was asked for is a result, on standard output with status 0; the same text after a
    // wrong command line goes to standard error with status 2.
    writeText(parsed == Parsed::Help ? stdout : stderr, kUsage);
    return parsed == Parsed::Help ? 0 : 2;
  }
  if (options.diff) return listDifferences(options.names[0], options.names[1]);
  using namespace kavro;
  std::optional<view::RowRange> rowRange;
  if (options.rowsText) {
    rowRange = view::parseRowRange(*options.rowsText);
    if (!rowRange) {
      writeText(stderr,
                "kavro-view: --rows: \"" + *options.rowsText +
                    "\" is not FIRST-LAST, two row numbers from 1 with FIRST not after LAST\n");
      return 2;
    }
  }
  view::PictureExtras extras;
  if (options.sauce) {
    std::string why;
    extras.sauce = view::parseSauceNames(*options.sauce, &why);
    if (!extras.sauce) {
      writeText(stderr, "kavro-view: --sauce: " + why + "\n");
      return 2;
    }
  }
  // parseOptions refuses --served together with a name, so the order of these cases never hides a
  // file the user named.
  const std::string source = options.served          ? "KAVRO.BBS"
                             : options.names.empty() ? "KAVRO.ANS"
                                                     : options.names.front();
  if (options.utf8 || options.ascii) return writeCopy(options, source, extras);
  if (options.html) return writePage(options, source, extras);
  // Handles both remaining cases: the picture when --png is set, and text on standard output when
  // no output option is.
  return showRows(options, source, extras, rowRange);
}

// Memory that runs out has a status of its own, apart from a wrong command
// line's.
int showFileInMemory(int argc, char** argv) {
  try {
    return showFile(argc, argv);
  } catch (const std::bad_alloc&) {
    // The stack of showFile is unwound by now, so the rows it held are freed before anything is
    // written. What was already shown is flushed ahead of the message.
    kavro::tools::flushText(stdout);
    writeText(stderr, "kavro-view: Out of memory\n");
    return kOutOfMemory;
  }
}

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-view", showFileInMemory, argc, argv);
}
