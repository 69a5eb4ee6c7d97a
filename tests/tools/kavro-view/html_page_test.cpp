// The bulletin as a web page, read back by a real browser: headless
// Chromium's screenshot has at the centre of each cell the colour that
// kavro-view --png draws there, and its DOM holds the text as text.
// Skipped where no Chromium is installed (scripts/install-deps test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tools/kavro-view/png_file.h"
#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kViewer = (binDir() / "kavro-view").string();

std::optional<std::filesystem::path> chromium() {
  for (const char* name : {"chromium-headless-shell", "chromium"}) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
      const std::filesystem::path path = std::filesystem::path(folder) / name;
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return std::nullopt;
}

#define SKIP_WITHOUT_CHROMIUM()                                                    \
  if (!chromium())                                                                 \
  GTEST_SKIP() << "no chromium-headless-shell or chromium in /usr/bin (Debian's, " \
                  "installed by scripts/install-deps test)"

// The browser on a file of the folder, in a profile of its own.
RunResult browse(const TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> all{"--headless",
                               "--disable-gpu",
                               "--no-first-run",
                               "--disable-background-networking",
                               "--disable-component-update",
                               "--disable-sync",
                               "--hide-scrollbars",
                               "--force-device-scale-factor=1",
                               "--user-data-dir=" + (dir.path() / "profile").string()};
  // Chromium's sandbox refuses to start as root.
  if (::geteuid() == 0) all.emplace_back("--no-sandbox");
  all.insert(all.end(), args.begin(), args.end());
  return runIn(dir, chromium()->string(), all, {{"HOME", dir.path().string()}});
}

Pixels screenshot(const TempDir& dir, const std::string& page, int width, int height) {
  const std::filesystem::path shot = dir.path() / "shot.png";
  const RunResult run =
      browse(dir, {"--screenshot=" + shot.string(),
                   "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                   "file://" + (dir.path() / page).string()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return readPixels(shot);
}

// The cells whose centre shows one colour only: a blank (its background)
// and a full block (its foreground), by row and column from 0.
std::vector<std::pair<int, int>> plainCells(const std::vector<std::string>& text) {
  std::vector<std::pair<int, int>> cells;
  for (std::size_t row = 0; row < text.size(); ++row) {
    // The text view's glyphs, its colour sequences left out.
    std::string line = text[row];
    int column = 0;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b') {
        i = line.find('m', i) + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(line[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      const std::string glyph = line.substr(i, length);
      if (glyph == " " || glyph == "\xE2\x96\x88") cells.emplace_back(row, column);
      ++column;
      i += length;
    }
    // Past the line's end the row shows blanks on black.
    for (; column < 80; ++column) cells.emplace_back(row, column);
  }
  return cells;
}

// The page's <pre>: the screenshot's part that is not the page's own
// background.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
};

Box preBox(const Pixels& shot) {
  const std::array<int, 3> page{0x20, 0x20, 0x20};
  Box box;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.at(x, y) == page) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (box.top < 0) box.top = y;
      box.right = std::max(box.right, x + 1);
      box.bottom = y + 1;
    }
  }
  return box;
}

std::string hex(const std::array<int, 3>& rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

// The browser's page and the viewer's picture of the same file agree at
// the centre of every plain cell.
void expectPageColoursAsThePicture(const TempDir& dir, const std::string& file) {
  const RunResult text = runIn(dir, kViewer, {file});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  const std::vector<std::string> rows = outputLines(text.out);
  ASSERT_EQ(runIn(dir, kViewer, {file, "--html", "page.html"}).exitStatus, 0);
  ASSERT_EQ(runIn(dir, kViewer, {file, "--png", "picture.png"}).exitStatus, 0);
  const Pixels picture = readPixels(dir.path() / "picture.png");
  ASSERT_EQ(picture.height, 16 * static_cast<int>(rows.size()));

  const int height = 18 * static_cast<int>(rows.size()) + 80;
  const Pixels shot = screenshot(dir, "page.html", 1000, height);
  ASSERT_EQ(shot.height, height);
  // 80 columns, 18 pixels a row, on the page's margin of 16; a glyph's
  // antialiased edge may stand a pixel beyond.
  const Box box = preBox(shot);
  const int bottom = 16 + 18 * static_cast<int>(rows.size());
  EXPECT_TRUE(box.left == 16 || box.left == 15) << box.left;
  EXPECT_TRUE(box.top == 16 || box.top == 15) << box.top;
  ASSERT_TRUE(box.bottom == bottom || box.bottom == bottom + 1) << box.bottom;
  const double cellWidth = (box.right - 16) / 80.0;
  ASSERT_GT(cellWidth, 6.0);

  int wrong = 0;
  for (auto [row, column] : plainCells(rows)) {
    const int x = 16 + static_cast<int>((column + 0.5) * cellWidth);
    const int y = 16 + row * 18 + 9;
    const std::array<int, 3> drawn = picture.at(column * 8 + 4, row * 16 + 8);
    const std::array<int, 3> shown = shot.at(x, y);
    if (drawn != shown && ++wrong <= 5) {
      ADD_FAILURE() << file << " row " << row + 1 << ", column " << column + 1 << ": picture "
                    << hex(drawn) << ", page " << hex(shown);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Each attribute byte, blinking ones too, as a full block and a blank.
std::string everyColourPair() {
  std::string ansi;
  for (int attr = 0; attr < 256; ++attr) {
    const int sgr[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    ansi += "\x1b[0;" + std::string(attr & 0x08 ? "1;" : "") + (attr & 0x80 ? "5;" : "") + "3" +
            std::to_string(sgr[attr & 7]) + ";4" + std::to_string(sgr[(attr >> 4) & 7]) + "m\xDB ";
  }
  return ansi + "\x1b[0m\r\n";
}

TEST(HtmlPage, EveryColourPairShowsInTheBrowserAsInThePicture) {
  SKIP_WITHOUT_CHROMIUM();
  TempDir dir;
  // Blinking is drawn steady in both.
  dir.write("PAIRS.ANS", everyColourPair());
  expectPageColoursAsThePicture(dir, "PAIRS.ANS");
}

TEST(HtmlPage, ASauceRecordsIceColoursShowInTheBrowserAsInThePicture) {
  SKIP_WITHOUT_CHROMIUM();
  TempDir dir;
  // The record as the format lays it out: ANSI, 80 columns, 7 rows, the
  // flags' bit 0 set.
  const std::string sauce = "\x1ASAUCE00" + std::string(75, ' ') + "20261221" +
                            std::string(4, '\0') + "\x01\x01" +
                            std::string("\x50\0\x07\0\0\0\0\0\0\x01", 10) + std::string(22, '\0');
  ASSERT_EQ(sauce.size(), 129u);
  dir.write("ICE.ANS", everyColourPair() + sauce);
  expectPageColoursAsThePicture(dir, "ICE.ANS");
  // The picture's blinking blank on blue (attribute 0x90, cell 289 from 0)
  // has the bright blue background.
  ASSERT_EQ(runIn(dir, kViewer, {"ICE.ANS", "--png", "ice.png"}).exitStatus, 0);
  const Pixels picture = readPixels(dir.path() / "ice.png");
  ASSERT_EQ(picture.height, 7 * 16);
  const int cell = 2 * 0x90 + 1;
  EXPECT_EQ(hex(picture.at(cell % 80 * 8 + 4, cell / 80 * 16 + 8)), "#5555ff");
}

TEST(HtmlPage, TheDemoBulletinShowsInTheBrowserAsInThePicture) {
  SKIP_WITHOUT_CHROMIUM();
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "examples/demo")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
  std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
  std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
  ASSERT_EQ(runIn(dir, (binDir() / "kavrodos").string(), {}).exitStatus, 0);
  expectPageColoursAsThePicture(dir, "KAVRO.ANS");
}

TEST(HtmlPage, TextStaysTextAndThePageNeedsNothingElse) {
  SKIP_WITHOUT_CHROMIUM();
  TempDir dir;
  dir.write(
      "KAVRO.ANS",
      "\r\n  \x1b[1;33mNews <b>&amp; \"more\"\x1b[0m  \r\n"
      "<script>alert(\"x\")</script> & <img src=x onerror=alert(1)> caf\x82 \xC9\xCD\xBB\r\n");
  const RunResult made = runIn(dir, kViewer, {"--html", "page.html"});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out, "");
  const std::string page = dir.read("page.html");
  // Its tags are these alone, and its style names no outside file.
  const std::regex tag("<[^>]*>");
  const std::regex known(
      "<!DOCTYPE html>|</?(html|head|title|style|body|pre|span)>|<meta charset=\"utf-8\">|"
      "<pre class=\"kavro\">|<span class=\"f[0-9]+ b[0-9]+\">");
  for (std::sregex_iterator it(page.begin(), page.end(), tag), end; it != end; ++it) {
    EXPECT_TRUE(std::regex_match(it->str(), known)) << it->str();
  }
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);

  // What the browser made of it: the title is the first line with text,
  // and every byte of the bulletin is text in the one <pre>.
  const RunResult dom =
      browse(dir, {"--dump-dom", "file://" + (dir.path() / "page.html").string()});
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_NE(dom.out.find("<title>News &lt;b&gt;&amp;amp; \"more\"</title>"), std::string::npos)
      << dom.out;
  EXPECT_EQ(dom.out.find("<script"), std::string::npos) << dom.out;
  EXPECT_EQ(dom.out.find("<img"), std::string::npos) << dom.out;
  EXPECT_EQ(dom.out.find("<b>"), std::string::npos) << dom.out;
  EXPECT_NE(dom.out.find("&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; &lt;img src=x "
                         "onerror=alert(1)&gt; café ╔═╗"),
            std::string::npos)
      << dom.out;

  // The fragment is the page's <pre> block and its style, alone.
  ASSERT_EQ(runIn(dir, kViewer, {"--html", "part.html", "--fragment"}).exitStatus, 0);
  const std::string fragment = dir.read("part.html");
  EXPECT_TRUE(fragment.starts_with("<style>\n")) << fragment;
  EXPECT_TRUE(fragment.ends_with("</pre>\n")) << fragment;
  EXPECT_EQ(fragment.find("<html"), std::string::npos);
  EXPECT_NE(page.find("<body>\n" + fragment + "</body>"), std::string::npos);
}

TEST(HtmlPage, AWrongCommandLineOrAPageThatCannotBeWritten) {
  TempDir dir;
  dir.write("KAVRO.ANS", "x\r\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--html"}, {"--fragment"}, {"--html", "a.html", "--png", "a.png"}}) {
    const RunResult wrong = runIn(dir, kViewer, args);
    EXPECT_EQ(wrong.exitStatus, 2) << args.front();
    EXPECT_NE(wrong.err.find("kavro-view [FILE | --served] --html OUT [--fragment]"),
              std::string::npos);
  }
  const RunResult unwritable = runIn(dir, kViewer, {"--html", "no/such/folder/x.html"});
  EXPECT_EQ(unwritable.exitStatus, 1);
  EXPECT_EQ(unwritable.err, "kavro-view: no/such/folder/x.html: No such file or directory\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"KAVRO.ANS"});
}

}  // namespace
}  // namespace kavro::test
