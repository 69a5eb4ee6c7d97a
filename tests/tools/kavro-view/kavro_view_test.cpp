// The bulletin viewer, run for real: its text shows in a terminal cell for
// cell what a caller's terminal shows of the file itself, and its picture
// has the rows and colours of that text.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "tools/kavro-view/png_file.h"
#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kViewer = (binDir() / "kavro-view").string();

// The file's bytes for a UTF-8 terminal: code page 437 bytes past ASCII as
// their glyphs; the fixtures hold no other control bytes than those a
// terminal acts on.
std::string asUtf8(std::string_view cp437) {
  std::string utf8;
  for (char c : cp437) {
    if (static_cast<unsigned char>(c) < 0x80) {
      utf8 += c;
    } else {
      utf8 += cp437Glyph(static_cast<std::uint8_t>(c));
    }
  }
  return utf8;
}

// The viewer's lines on a terminal, as a tty's output processing passes them.
std::string onTerminal(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

// What a cell shows on a caller's PC terminal: the default colours are light
// grey on black, bold is the bright foreground, there are eight backgrounds
// (a reversed bright colour gives its low one), and a blank on black shows
// no foreground.
struct Look {
  std::string text;
  int fg;
  int bg;
  bool blink;
  bool operator==(const Look&) const = default;
};

Look lookOf(const CellView& cell) {
  Look look{cell.text, cell.fg < 0 ? 7 : cell.fg, cell.bg < 0 ? 0 : cell.bg, cell.blink};
  if (cell.bold && look.fg < 8) look.fg += 8;
  if (cell.reverse) std::swap(look.fg, look.bg);
  look.bg &= 7;
  if (look.text == " " && look.bg == 0) look = {" ", 7, 0, false};
  return look;
}

std::string describe(const Look& look) {
  return "'" + look.text + "' fg " + std::to_string(look.fg) + " bg " + std::to_string(look.bg) +
         (look.blink ? " blinking" : "");
}

void expectSameScreen(const VirtualTerminal& expected, const VirtualTerminal& shown) {
  for (int row = 1; row <= expected.rows(); ++row) {
    for (int column = 1; column <= expected.cols(); ++column) {
      Look want = lookOf(expected.cell(row, column));
      Look got = lookOf(shown.cell(row, column));
      EXPECT_EQ(want, got) << "row " << row << ", column " << column << ": the file shows "
                           << describe(want) << ", the viewer " << describe(got)
                           << "\nthe viewer's screen:\n"
                           << shown.screenText();
      if (want != got) return;
    }
  }
}

// Plain lines: SGR sequences only, so that a pager can show each line alone.
void expectOnlySgr(const std::string& text) {
  const std::regex sequence("\x1b(\\[[0-9;]*m)?");
  for (std::sregex_iterator it(text.begin(), text.end(), sequence), end; it != end; ++it) {
    EXPECT_TRUE((*it)[1].matched) << "a sequence other than SGR at byte " << it->position();
  }
}

// The viewer's text of the file against a terminal of `rows` fed the file.
void expectShownAsOnATerminal(const TempDir& dir, const std::string& name, std::string_view ansi,
                              int rows) {
  RunResult view = runIn(dir, kViewer, {name});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.err, "");
  expectOnlySgr(view.out);
  VirtualTerminal expected(rows, 80);
  expected.feed(asUtf8(ansi));
  VirtualTerminal shown(rows, 80);
  shown.feed(onTerminal(view.out));
  expectSameScreen(expected, shown);
}

struct Case {
  const char* name;
  std::string ansi;
};

TEST(KavroView, ShowsWhatATerminalShowsOfTheFileCellForCell) {
  const std::vector<Case> cases{
      {"colours, bright, blinking and reverse",
       "\x1b[0;1;44;33mYellow on blue\x1b[0m plain \x1b[5;31mblinking red\x1b[0m\r\n"
       "\x1b[1;40;34m\xC9\xCD\xCD\xBB\x1b[7m reverse \x1b[0;92mbright green\r\n"},
      {"a long line wraps at column 80", std::string(100, 'a') + "\r\nnext\r\n"},
      {"a line of exactly 80 columns takes no empty row after it",
       "\x1b[44m" + std::string(80, 'b') + "\x1b[0m\r\nnext\r\n"},
      {"cursor movements", "abc\x1b[2Cxyz\r\n\x1b[5;10Hat 5,10\x1b[1;1Hhome\x1b[2B\x1b[3Cdown\r\n"},
      {"an erased line end keeps its background", "\x1b[41mred\x1b[K\x1b[0m\r\nafter\r\n"},
      {"tab and backspace", "a\tb\bc\r\n"},
      {"code page 437 text", "caf\x82 \xB0\xB1\xB2\xDB \xE1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("FILE.ANS", c.ansi);
    expectShownAsOnATerminal(dir, "FILE.ANS", c.ansi, 25);
  }
}

// The bulletin a real run writes of the demo's news, or of `news` in its
// place.
std::string runBulletin(const TempDir& dir, std::optional<std::string> news = std::nullopt) {
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "examples/demo")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
  if (news) dir.write("NEWS.TXT", *news);
  std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
  std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
  RunResult run = runIn(dir, (binDir() / "kavrodos").string(), {},
                        {{"COMSPEC", (libexecDir() / "kavrocmd").string()}});
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  return dir.read("KAVRO.ANS");
}

// The demo's bulletin as a real run writes it, longer than a screen.
std::string demoBulletin(const TempDir& dir) { return runBulletin(dir); }

TEST(KavroView, ShowsTheDemoBulletinAndFindsKavroAnsInAnyLetterCase) {
  TempDir dir;
  const std::string bulletin = demoBulletin(dir);
  ASSERT_FALSE(bulletin.empty());
  // Only colours, text and CR LF: a terminal tall enough shows all of it.
  expectShownAsOnATerminal(dir, "KAVRO.ANS", bulletin, 60);

  std::filesystem::rename(dir.path() / "KAVRO.ANS", dir.path() / "kavro.Ans");
  RunResult byDefault = runIn(dir, kViewer, {});
  EXPECT_EQ(byDefault.exitStatus, 0) << byDefault.err;
  EXPECT_EQ(byDefault.out, runIn(dir, kViewer, {"kavro.ans"}).out);
  EXPECT_NE(byDefault.out.find("December 24."), std::string::npos);
}

// Forty records: a bulletin long enough that its box lines cross the
// viewer's every buffer edge.
TEST(KavroView, ShowsALongBulletinWithNoGlyphCutAtABufferEdge) {
  std::string news;
  for (int i = 0; i < 40; ++i) {
    char record[128];
    std::snprintf(record, sizeof record,
                  "%02d-%02d-96\r\nItem %d\r\nBody of item %d \xfe\r\n/***/\r\n", i % 28 + 1,
                  i % 12 + 1, i, i);
    news += record;
  }
  TempDir dir;
  const std::string bulletin = runBulletin(dir, news);
  ASSERT_GT(bulletin.size(), 2u * 4096);
  RunResult view = runIn(dir, kViewer, {});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.out.find('?'), std::string::npos) << view.out;
  // Tall enough for every line of the file and the cursor's row after them.
  const int rows = static_cast<int>(std::count(bulletin.begin(), bulletin.end(), '\n')) + 1;
  expectShownAsOnATerminal(dir, "KAVRO.ANS", bulletin, rows);
}

std::string withoutSgr(const std::string& line) {
  return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(KavroView, KeepsWhatScrolledOffAndAddressesTheCallersTwentyFiveRows) {
  TempDir dir;
  std::string ansi;
  for (int i = 1; i <= 30; ++i) ansi += "line " + std::to_string(i) + "\r\n";
  // After 30 lines the screen shows lines 7 to 30 and the cursor's row.
  ansi += "\x1b[HZ";
  dir.write("KAVRO.ANS", ansi);
  RunResult view = runIn(dir, kViewer, {});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  std::vector<std::string> shown = outputLines(view.out);
  ASSERT_EQ(shown.size(), 30u) << view.out;
  for (int i = 1; i <= 30; ++i) {
    std::string want = i == 7 ? "Zine 7" : "line " + std::to_string(i);
    EXPECT_EQ(withoutSgr(shown[static_cast<std::size_t>(i - 1)]), want);
  }
}

TEST(KavroView, AClearScreenTakesTheCursorHomeAsOnAPc) {
  TempDir dir;
  dir.write("KAVRO.ANS", "first\r\nsecond\x1b[2Jnew\r\nnext\r\n");
  RunResult view = runIn(dir, kViewer, {});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  std::vector<std::string> shown = outputLines(view.out);
  ASSERT_EQ(shown.size(), 2u) << view.out;
  EXPECT_EQ(withoutSgr(shown[0]), "new");
  EXPECT_EQ(withoutSgr(shown[1]), "next");
}

TEST(KavroView, SavesAndRestoresTheCursorAsAPcTerminalDoes) {
  TempDir dir;
  // Before any save the place is home. The colour set between a save and
  // its restore stays: a PC terminal keeps only the place.
  dir.write("KAVRO.ANS", "q\x1b[uZb\x1b[s\x1b[3;5H\x1b[31mX\x1b[uY");
  RunResult view = runIn(dir, kViewer, {});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.out,
            "\x1b[0;37;40mZb\x1b[0;31;40mY\x1b[0m\n"
            "\n"
            "\x1b[0;37;40m    \x1b[0;31;40mX\x1b[0m\n");
}

TEST(KavroView, ShowsControlBytesAsGlyphsAndEndsAtTheFirstEndOfFileByte) {
  TempDir dir;
  dir.write("KAVRO.ANS", std::string("\x01\x02\x03\x0E\x7F", 5) + std::string("x\0y", 3) + "\x1A" +
                             "not shown\r\n");
  RunResult view = runIn(dir, kViewer, {});
  ASSERT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.out, "\x1b[0;37;40m☺☻♥♫⌂xy\x1b[0m\n");
}

TEST(KavroView, ShowsASequenceOfMoreParametersThanTheTerminalLibraryHolds) {
  TempDir dir;
  dir.write("KAVRO.ANS", "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mX\r\n");
  RunResult view = runIn(dir, kViewer, {});
  EXPECT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.out, "\x1b[0;31;40mX\x1b[0m\n");
}

TEST(KavroView, RefusesAMissingFileAndAWrongCommandLine) {
  TempDir dir;
  RunResult missing = runIn(dir, kViewer, {});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kavro-view: KAVRO.ANS: File not found\n");

  dir.write("KAVRO.ANS", "x\r\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--png"}, {"A.ANS", "B.ANS"}, {"--width", "40"}, {""}}) {
    RunResult wrong = runIn(dir, kViewer, args);
    EXPECT_EQ(wrong.exitStatus, 2) << args.front();
    EXPECT_NE(wrong.err.find("usage: kavro-view [FILE] [--png OUT]"), std::string::npos);
  }
  RunResult help = runIn(dir, kViewer, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kavro-view [FILE] [--png OUT]\n")) << help.out;
}

TEST(KavroView, NamesAMissingFileAsTheUserGaveIt) {
  TempDir dir;
  makeFolder(dir, "sub");
  for (const std::string name : {"kavro.ans", "sub/Bulletin.ans", "Sub/X.ANS"}) {
    RunResult missing = runIn(dir, kViewer, {name});
    EXPECT_EQ(missing.exitStatus, 1) << name;
    EXPECT_EQ(missing.err.substr(0, missing.err.rfind(": ")), "kavro-view: " + name);
  }
  EXPECT_EQ(runIn(dir, kViewer, {"kavro.ans"}).err, "kavro-view: kavro.ans: File not found\n");
}

TEST(KavroView, SaysWhenTheFoldersBulletinIsNewerThanItsDisplayFile) {
  const std::string line =
      "kavro-view: KAVRO.ANS is newer than KAVRO.BBS: the last run ended before the compiler "
      "finished (see MECCA.LOG); callers still get the earlier bulletin\n";
  using std::chrono::hours;
  struct StaleCase {
    const char* name;
    std::vector<std::string> args;
    hours displayFileAge;  // before KAVRO.ANS
    std::string err;
  };
  const std::vector<StaleCase> cases = {
      {"older display file", {}, hours(1), line},
      {"named in another letter case", {"kavro.ans"}, hours(1), line},
      {"display file as new", {}, hours(0), ""},
      {"display file newer", {}, hours(-1), ""},
      {"another file shown", {"OTHER.ANS"}, hours(1), ""},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("KAVRO.ANS", "new\r\n");
    dir.write("OTHER.ANS", "other\r\n");
    dir.write("KAVRO.BBS", "old\r\n");
    const auto written = std::filesystem::last_write_time(dir.path() / "KAVRO.ANS");
    std::filesystem::last_write_time(dir.path() / "KAVRO.BBS", written - c.displayFileAge);
    RunResult view = runIn(dir, kViewer, c.args);
    EXPECT_EQ(view.exitStatus, 0);
    EXPECT_EQ(view.err, c.err);
  }
  TempDir none;
  none.write("KAVRO.ANS", "new\r\n");
  EXPECT_EQ(runIn(none, kViewer, {}).err, "");
}

TEST(KavroView, WritesACopyForAUtf8TerminalThatShowsWhatTheViewerShows) {
  TempDir dir;
  dir.write("SMALL.ANS", std::string("\x1b[31m\xC9\xCD\r\n\x01x\0y\x1A rest", 19));
  ASSERT_EQ(runIn(dir, kViewer, {"SMALL.ANS", "--utf8", "small.txt"}).exitStatus, 0);
  EXPECT_EQ(dir.read("small.txt"), "\x1b[31m╔═\r\n☺xy");

  const std::string bulletin = demoBulletin(dir);
  RunResult copy = runIn(dir, kViewer, {"--utf8", "bulletin.txt"});
  ASSERT_EQ(copy.exitStatus, 0) << copy.err;
  EXPECT_EQ(copy.out, "");
  RunResult text = runIn(dir, kViewer, {});
  const int rows = static_cast<int>(std::count(bulletin.begin(), bulletin.end(), '\n')) + 1;
  VirtualTerminal fromCopy(rows, 80);
  fromCopy.feed(dir.read("bulletin.txt"));
  VirtualTerminal fromViewer(rows, 80);
  fromViewer.feed(onTerminal(text.out));
  expectSameScreen(fromCopy, fromViewer);

  // Replaced only once whole.
  RunOptions options;
  options.args = {"--utf8", "small.txt"};
  options.cwd = dir.path();
  options.fileSizeLimit = 1024;
  RunResult full = runProgram(kViewer, options);
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "kavro-view: small.txt: File too large\n");
  EXPECT_EQ(dir.read("small.txt"), "\x1b[31m╔═\r\n☺xy");
}

TEST(KavroView, WritesAPlainAsciiCopyOfEightyColumns) {
  TempDir dir;
  dir.write("KAVRO.ANS",
            "\x1b[1;34m\xC9\xCD\xC4\xBB\x1b[0m caf\x82 na\xEFve \xB0\x01\r\n\xB3 \xC3\xC5\r\n" +
                std::string(85, 'a') + "\r\n");
  RunResult copy = runIn(dir, kViewer, {"--ascii", "news.txt"});
  ASSERT_EQ(copy.exitStatus, 0) << copy.err;
  EXPECT_EQ(dir.read("news.txt"),
            "+=-+ cafe na?ve ??\r\n| ++\r\n" + std::string(80, 'a') + "\r\naaaaa\r\n");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--ascii", "a.txt", "--utf8", "b.txt"}, {"--ascii", "a.txt", "--png", "b.png"}}) {
    EXPECT_EQ(runIn(dir, kViewer, args).exitStatus, 2) << args[2];
  }
}

TEST(KavroView, DrawsAPictureOfEightBySixteenCells) {
  TempDir dir;
  // Row 1: a full block in light blue, a blank on red, a light grey full
  // block; row 2 empty; row 3 one letter. The 80 columns wrap as in the text.
  dir.write("KAVRO.ANS",
            "\x1b[0;1;34m\xDB\x1b[0;41m \x1b[0m\xDB\r\n\r\n" + std::string(80, 'x') + "y\r\n");
  RunResult drawn = runIn(dir, kViewer, {"--png", "out.png"});
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "");
  Pixels picture = readPixels(dir.path() / "out.png");
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 4 * 16);
  if (picture.height < 64) return;
  using Rgb = std::array<int, 3>;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 8}, {7, 15}}) {
    EXPECT_EQ(picture.at(x, y), (Rgb{0x55, 0x55, 0xFF})) << x << "," << y;
    EXPECT_EQ(picture.at(8 + x, y), (Rgb{0xAA, 0x00, 0x00})) << x << "," << y;
    EXPECT_EQ(picture.at(16 + x, y), (Rgb{0xAA, 0xAA, 0xAA})) << x << "," << y;
    EXPECT_EQ(picture.at(24 + x, y), (Rgb{0, 0, 0})) << x << "," << y;
    EXPECT_EQ(picture.at(x, 16 + y), (Rgb{0, 0, 0})) << x << "," << y;
  }
}

TEST(KavroView, DrawsTheDemoBulletinOneRowOfPixelsForEachLineOfText) {
  TempDir dir;
  ASSERT_FALSE(demoBulletin(dir).empty());
  RunResult text = runIn(dir, kViewer, {});
  RunResult drawn = runIn(dir, kViewer, {"KAVRO.ANS", "--png", "bulletin.png"});
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.err;
  Pixels picture = readPixels(dir.path() / "bulletin.png");
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 16 * static_cast<int>(outputLines(text.out).size()));

  RunResult unwritable = runIn(dir, kViewer, {"--png", "no/such/folder/x.png"});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_TRUE(unwritable.err.starts_with("kavro-view: no/such/folder/x.png: ")) << unwritable.err;
}

// Rows of ever other glyphs in one colour: a small file for the drawing
// library, a picture of some hundred KB.
std::string glyphRows(int rows) {
  std::string ansi;
  unsigned state = 1;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < 79; ++j) {
      state = state * 1103515245 + 12345;
      ansi += static_cast<char>(0x21 + (state >> 16) % 0xDE);
    }
    ansi += "\r\n";
  }
  return ansi;
}

TEST(KavroView, APictureThatCannotBeWrittenWholeLeavesTheEarlierOneByteForByte) {
  TempDir dir;
  dir.write("SMALL.ANS", "small\r\n");
  ASSERT_EQ(runIn(dir, kViewer, {"SMALL.ANS", "--png", "out.png"}).exitStatus, 0);
  const std::string earlier = dir.read("out.png");
  ASSERT_LT(earlier.size(), 16384u);
  dir.write("KAVRO.ANS", glyphRows(100));

  // A file-size limit stands for a full disk: the new picture does not fit.
  RunOptions options;
  options.args = {"--png", "out.png"};
  options.cwd = dir.path();
  options.fileSizeLimit = 16384;
  RunResult full = runProgram(kViewer, options);
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "kavro-view: out.png: File too large\n");
  EXPECT_EQ(dir.read("out.png"), earlier);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KAVRO.ANS", "SMALL.ANS", "out.png"}));

  // Through a link the file it points to is replaced, the link kept.
  makeFolder(dir, "pictures");
  std::filesystem::rename(dir.path() / "out.png", dir.path() / "pictures/real.png");
  std::filesystem::create_symlink("pictures/real.png", dir.path() / "out.png");
  RunResult drawn = runIn(dir, kViewer, {"--png", "out.png"});
  ASSERT_EQ(drawn.exitStatus, 0) << drawn.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out.png"));
  EXPECT_EQ(readPixels(dir.path() / "pictures/real.png").height, 100 * 16);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"KAVRO.ANS", "SMALL.ANS", "out.png", "pictures"}));
}

TEST(KavroView, APictureWithoutTheMemoryItNeedsEndsWithAStatusOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  TempDir dir;
  std::string ansi;
  for (int i = 0; i < 60'000; ++i) ansi += "x\r\n";
  dir.write("KAVRO.ANS", ansi);
  dir.write("out.png", "earlier");
  RunOptions options;
  options.args = {"--png", "out.png"};
  options.cwd = dir.path();
  // Room for the viewer, not for a canvas of 640 by 960,000 pixels.
  options.addressSpaceLimit = std::size_t{300} << 20;
  RunResult short_ = runProgram(kViewer, options);
  EXPECT_EQ(short_.exitStatus, 3);
  EXPECT_EQ(short_.err, "kavro-view: Out of memory\n");
  EXPECT_EQ(dir.read("out.png"), "earlier");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KAVRO.ANS", "out.png"}));
}

TEST(KavroView, RefusesAPictureHigherThanThePngLibraryHoldsBeforeWritingAnything) {
  TempDir dir;
  std::string ansi;
  for (int i = 0; i < 62'501; ++i) ansi += "r\r\n";
  dir.write("KAVRO.ANS", ansi);
  dir.write("out.png", "earlier");
  RunResult refused = runIn(dir, kViewer, {"--png", "out.png"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "kavro-view: out.png: 62501 rows are more than a PNG picture holds (62500 rows of 16 "
            "pixels)\n");
  EXPECT_EQ(dir.read("out.png"), "earlier");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KAVRO.ANS", "out.png"}));
}

}  // namespace
}  // namespace kavro::test
