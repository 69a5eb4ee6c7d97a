// kavro-view's part of a picture and its row diff, run for real: the part's
// pixels against the same rows of the whole picture, the diff of a small
// hand-made pair byte for byte, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "tools/kavro-view/png_file.h"
#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kViewer = (binDir() / "kavro-view").string();

// Five rows, each its own colour, so that a row out of place shows.
constexpr std::string_view kFive =
    "\x1b[31mone\r\n\x1b[32mtwo\r\n\x1b[33mthree\r\n\x1b[34mfour\r\n\x1b[35mfive\r\n";

// The whole picture is the reference: each part must be a byte-for-byte slice of it, so drawing a
// row differently because it comes first or last in a part would show.
TEST(KavroViewRows, PartIsTheSameRowsOfTheWholePicture) {
  TempDir dir;
  dir.write("FIVE.ANS", kFive);
  RunResult whole = runIn(dir, kViewer, {"FIVE.ANS", "--png", "whole.png"});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const Pixels all = readPixels(dir.path() / "whole.png");
  // A text row is 16 pixels high, so five rows make 80. An unreadable picture has height 0 and
  // stops the test here.
  ASSERT_EQ(all.height, 5 * 16);
  // A middle part, the first row alone, the last row alone, and all rows.
  for (auto [first, last] : {std::pair{2, 4}, std::pair{1, 1}, std::pair{5, 5}, std::pair{1, 5}}) {
    SCOPED_TRACE(std::to_string(first) + "-" + std::to_string(last));
    const std::string range = std::to_string(first) + "-" + std::to_string(last);
    RunResult part = runIn(dir, kViewer, {"FIVE.ANS", "--png", "part.png", "--rows", range});
    ASSERT_EQ(part.exitStatus, 0) << part.err;
    const Pixels drawn = readPixels(dir.path() / "part.png");
    ASSERT_EQ(drawn.width, all.width);
    ASSERT_EQ(drawn.height, (last - first + 1) * 16);
    // One text row in bytes, 640 * 3 * 16 = 30720 at a width of 640. Range 2-4 is compared from
    // one such row into the whole picture.
    const std::size_t rowBytes = static_cast<std::size_t>(all.width) * 3 * 16;
    // std::equal reads as many bytes from the whole picture as the part has. The width and height
    // asserted above keep that inside its end: 5-5 skips four rows and compares the one left.
    EXPECT_TRUE(std::equal(drawn.rgb.begin(), drawn.rgb.end(),
                           all.rgb.begin() + static_cast<long>(rowBytes) * (first - 1)));
  }
}

TEST(KavroViewRows, RefusedRangesWriteNothing) {
  TempDir dir;
  dir.write("FIVE.ANS", kFive);
  // Not a PNG at all, so that any write to the output would show.
  dir.write("kept.png", "before");
  // A well-formed range past the end exits with 1, since only the file's own row count can rule it
  // out; a malformed one below exits with 2.
  RunResult past = runIn(dir, kViewer, {"FIVE.ANS", "--png", "kept.png", "--rows", "4-6"});
  EXPECT_EQ(past.exitStatus, 1);
  EXPECT_EQ(past.err, "kavro-view: --rows 4-6: FIVE.ANS shows 5 rows; nothing written\n");
  EXPECT_EQ(dir.read("kept.png"), "before");
  // In turn: a row below 1, FIRST after LAST, no dash, no FIRST, letters, no LAST, and a plus sign
  // that a lenient number parser would let through.
  for (const char* bad : {"0-2", "3-2", "2", "-3", "a-b", "2-", "+1-2"}) {
    RunResult refused = runIn(dir, kViewer, {"FIVE.ANS", "--png", "kept.png", "--rows", bad});
    EXPECT_EQ(refused.exitStatus, 2) << bad;
    EXPECT_EQ(refused.err, std::string("kavro-view: --rows: \"") + bad +
                               "\" is not FIRST-LAST, two row numbers from 1 with FIRST not "
                               "after LAST\n");
    EXPECT_EQ(dir.read("kept.png"), "before");
  }
  // A part is of a picture only.
  EXPECT_EQ(runIn(dir, kViewer, {"FIVE.ANS", "--rows", "1-2"}).exitStatus, 2);
}

// The last row has the same text in both files and differs in colour only, so this also holds the
// diff to comparing colours.
TEST(KavroViewDiff, ListsTheChangedRowsWithTheirColours) {
  TempDir dir;
  dir.write("OLD.ANS", "head\r\nkept\r\ngone\r\nsame\r\n\x1b[1;33mtint\r\n");
  dir.write("NEW.ANS", "head\r\nkept\r\nnew one\r\nnew two\r\nsame\r\n\x1b[1;36mtint\r\n");
  RunResult run = runIn(dir, kViewer, {"--diff", "OLD.ANS", "NEW.ANS"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // Each number counts in its own file: one row replaced by two moves "tint" from row 5 to row 6.
  // Bold 33 comes out as 93, and rows without codes as 0;37;40.
  EXPECT_EQ(run.out,
            "-     3 \x1b[0;37;40mgone\x1b[0m\n"
            "+     3 \x1b[0;37;40mnew one\x1b[0m\n"
            "+     4 \x1b[0;37;40mnew two\x1b[0m\n"
            "-     5 \x1b[0;93;40mtint\x1b[0m\n"
            "+     6 \x1b[0;96;40mtint\x1b[0m\n");
  EXPECT_EQ(run.err, "");

  // Equal files exit with 0 just as differing ones do; the message on standard output tells them
  // apart.
  RunResult same = runIn(dir, kViewer, {"--diff", "OLD.ANS", "OLD.ANS"});
  EXPECT_EQ(same.exitStatus, 0);
  EXPECT_EQ(same.out, "kavro-view: OLD.ANS and OLD.ANS show the same rows\n");

  RunResult missing = runIn(dir, kViewer, {"--diff", "OLD.ANS", "NONE.ANS"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kavro-view: NONE.ANS: File not found\n");
  EXPECT_EQ(runIn(dir, kViewer, {"--diff", "OLD.ANS"}).exitStatus, 2);
}

}  // namespace
}  // namespace kavro::test
