// SAUCE records, run for real: one at the end of a file is never shown and
// says what the file is made for; --sauce gives the picture one, laid out
// as the format has it, that a PNG reader passes over; KAVRO.ANS never has
// one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/kavro-view/png_file.h"
#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kViewer = (binDir() / "kavro-view").string();

std::string padded(std::string text, std::size_t size, char pad = ' ') {
  text.resize(size, pad);
  return text;
}

// An ANSI art record with a title, the columns it is made for and no flags.
std::string sauceOf(const std::string& title, char columns, unsigned comments = 0) {
  // 128 bytes in all: 7 + 35 + 40 + 8 + 4 + 2 + 1 + 7 + 1 + 1 + 22. The column count is a 16-bit
  // field of which only the low byte is given; the first of the seven zeros is its high byte, so
  // char(132) reads as 132 whether or not char is signed.
  return "SAUCE00" + padded(title, 35) + std::string(40, ' ') + "20261221" + std::string(4, '\0') +
         "\x01\x01" + std::string(1, columns) + std::string(7, '\0') + static_cast<char>(comments) +
         std::string(1, '\0') + std::string(22, '\0');
}

TEST(SauceView, ARecordAtTheEndIsNeverShownAndTitlesThePage) {
  const std::string art = "\x1b[1;33mWinter\x1b[0m news\r\nsecond row\r\n";
  const std::string comment = "COMNT" + padded("a comment line", 64);
  struct Case {
    const char* name;
    std::string tail;
    std::string err;
  } cases[] = {
      {"after 0x1A", "\x1A" + sauceOf("Winter news", 80), ""},
      {"without 0x1A", sauceOf("Winter news", 80), ""},
      {"after a comment block", "\x1A" + comment + sauceOf("Winter news", 80, 1), ""},
      {"made for 132 columns", "\x1A" + sauceOf("Winter news", char(132)),
       "kavro-view: ART.ANS: its SAUCE record asks for 132 columns; shown as a caller's 80-column "
       "terminal shows it\n"},
  };
  TempDir dir;
  dir.write("PLAIN.ANS", art);
  // The same art without a tail is the reference for every case below.
  const RunResult plain = runIn(dir, kViewer, {"PLAIN.ANS"});
  ASSERT_EQ(plain.exitStatus, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("ART.ANS", art + c.tail);
    const RunResult view = runIn(dir, kViewer, {"ART.ANS"});
    EXPECT_EQ(view.exitStatus, 0);
    // Equal to the plain view, so no byte of the 0x1A, the comment or the record has leaked into
    // the rows. The 132-column case must match too: the wish for more columns is answered on the
    // error stream and does not change the layout.
    EXPECT_EQ(view.out, plain.out);
    EXPECT_EQ(view.err, c.err);
    // The page takes its title from the record, which shows that the record is read and not merely
    // cut off.
    ASSERT_EQ(runIn(dir, kViewer, {"ART.ANS", "--html", "art.html"}).exitStatus, 0);
    EXPECT_NE(dir.read("art.html").find("<title>Winter news</title>"), std::string::npos);
  }
}

// No input is named, so the viewer takes KAVRO.ANS from the folder it runs in.
TEST(SauceView, ThePictureCarriesTheRecordOfSauceAfterItsEnd) {
  TempDir dir;
  dir.write("KAVRO.ANS", "\x1b[1;36mCaf\x82 news\r\n");
  const RunResult made =
      runIn(dir, kViewer, {"--png", "news.png", "--sauce", "Café news,Sysop,KAVRO"});
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.err, "");
  // libpng reads the picture whole and passes over what follows its end.
  const Pixels picture = readPixels(dir.path() / "news.png");
  // 80 columns of 8 pixels, and one text row of 16.
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 16);

  const std::string png = dir.read("news.png");
  // Guards the subtractions below, which are unsigned and would wrap on a shorter file.
  ASSERT_GT(png.size(), 129u);
  const std::string record = png.substr(png.size() - 128);
  // The record's 128 bytes and the 0x1A before it are left out. The result is both the length of
  // the picture and the offset of the 0x1A.
  const std::size_t pictureSize = png.size() - 129;
  EXPECT_EQ(png[pictureSize], '\x1A');
  // A PNG closes with the IEND chunk, whose last eight bytes are its type and checksum. Finding
  // them right before the 0x1A shows that the record lies outside the picture.
  EXPECT_EQ(png.substr(pictureSize - 8, 8), std::string("IEND\xAE\x42\x60\x82", 8));
  EXPECT_EQ(record.substr(0, 7), "SAUCE00");
  EXPECT_EQ(record.substr(7, 35), padded("Caf\x82 news", 35));
  EXPECT_EQ(record.substr(42, 20), padded("Sysop", 20));
  EXPECT_EQ(record.substr(62, 20), padded("KAVRO", 20));
  // Without the cast, a signed char would spoil the sums: the low byte of 640 is 0x80, which would
  // extend to -128 and set all the higher bits.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(record[at]); };
  // The size field counts the picture alone, without the 0x1A and the record.
  EXPECT_EQ(byte(90) | byte(91) << 8 | byte(92) << 16 | byte(93) << 24, pictureSize);
  EXPECT_EQ(byte(94), 2);   // a bitmap
  EXPECT_EQ(byte(95), 10);  // PNG
  EXPECT_EQ(byte(96) | byte(97) << 8, 640);
  EXPECT_EQ(byte(98) | byte(99) << 8, 16);
  // Offset 24 in a PNG follows the 8-byte signature, the length and type of the IHDR chunk (4 +
  // 4), and the width and height (4 + 4).
  EXPECT_EQ(byte(100) | byte(101) << 8, static_cast<unsigned char>(png[24]));  // its bit depth

  // KAVRO.ANS stays as it was, without a record of its own.
  EXPECT_EQ(dir.read("KAVRO.ANS"), "\x1b[1;36mCaf\x82 news\r\n");
}

TEST(SauceView, TheCopiesCarryTheRecordOfSauceAfterTheirEnd) {
  TempDir dir;
  // A file whose own record (iCE colours) is never copied, only its flag.
  const std::string ice = "\x1ASAUCE00" + std::string(75, ' ') + "20261221" + std::string(4, '\0') +
                          "\x01\x01" + std::string("\x50\0\x02\0\0\0\0\0\0\x01", 10) +
                          std::string(22, '\0');
  dir.write("KAVRO.ANS", "\x1b[1;36m\xC9\xCD\xBB news\r\n\x1b[5;41mblinking\x1b[0m\r\n" + ice);
  struct Case {
    const char* option;
    unsigned fileType;  // 1 ANSI, 0 ASCII
    unsigned rows;      // 0: unsaid
    unsigned flags;
  } cases[] = {{"--utf8", 1, 0, 1}, {"--ascii", 0, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The run without --sauce gives the bytes that the second copy must start with.
    ASSERT_EQ(runIn(dir, kViewer, {c.option, "plain"}).exitStatus, 0);
    const RunResult made = runIn(dir, kViewer, {c.option, "art", "--sauce", "News,Sysop"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string plain = dir.read("plain");
    const std::string art = dir.read("art");
    // Asserted, not just expected, because the substr and the index below rely on those 129 extra
    // bytes.
    ASSERT_EQ(art.size(), plain.size() + 129);
    EXPECT_EQ(art.substr(0, plain.size()), plain);
    // The source file ends in a record of its own, so this shows that a copy drops it.
    EXPECT_EQ(plain.find("SAUCE"), std::string::npos);
    const std::string record = art.substr(plain.size() + 1);
    EXPECT_EQ(art[plain.size()], '\x1A');
    EXPECT_EQ(record.substr(0, 7), "SAUCE00");
    // The group was not given, so its field is 20 spaces.
    EXPECT_EQ(record.substr(7, 75), padded("News", 35) + padded("Sysop", 20) + padded("", 20));
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(record[at]); };
    // As with the picture, the size is that of the copy before its 0x1A.
    EXPECT_EQ(byte(90) | byte(91) << 8 | byte(92) << 16 | byte(93) << 24, plain.size());
    EXPECT_EQ(byte(94), 1u);  // character art
    EXPECT_EQ(byte(95), c.fileType);
    EXPECT_EQ(byte(96) | byte(97) << 8, 80u);
    // The ASCII copy states its two rows; the UTF-8 copy leaves the field at 0.
    EXPECT_EQ(byte(98) | byte(99) << 8, c.rows);
    // Offset 105 is the flags byte. The UTF-8 copy keeps the source's iCE bit, the ASCII copy has
    // it clear.
    EXPECT_EQ(byte(105), c.flags);
  }
}

TEST(SauceView, TheRunsKavroAnsHasNoRecord) {
  TempDir dir;
  // copy_file throws on a subfolder, so the demo folder must hold plain files only.
  for (const auto& entry : std::filesystem::directory_iterator(sourceDir() / "examples/demo")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
  std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
  std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
  ASSERT_EQ(runIn(dir, (binDir() / "kavrodos").string(), {}).exitStatus, 0);
  // Made by the kavrodos run just above, not written by the test.
  const std::string bulletin = dir.read("KAVRO.ANS");
  EXPECT_EQ(bulletin.find("SAUCE00"), std::string::npos);
  EXPECT_EQ(bulletin.find('\x1A'), std::string::npos);
  ASSERT_EQ(runIn(dir, kViewer, {"--png", "b.png", "--sauce", "News"}).exitStatus, 0);
  // Byte for byte the same, so --sauce has marked the picture and left its source alone.
  EXPECT_EQ(dir.read("KAVRO.ANS"), bulletin);
}

TEST(SauceView, NamesThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  dir.write("KAVRO.ANS", "x\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--png", "a.png", "--sauce", std::string(36, 't')},
       "kavro-view: --sauce: the title \"" + std::string(36, 't') +
           "\" is longer than 35 characters\n"},
      {{"--png", "a.png", "--sauce", "News — today"},
       "kavro-view: --sauce: the title \"News — today\" has characters that code page 437 "
       "cannot hold\n"},
  };
  // The first title is one character over the limit of 35; the second has a dash that the code
  // page lacks. Both are usage errors with status 2.
  for (const Case& c : cases) {
    const RunResult refused = runIn(dir, kViewer, c.args);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, c.err);
  }
  // A record is for the picture and the copies: not for the text or the web
  // page.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--sauce", "News"}, {"--html", "a.html", "--sauce", "News"}}) {
    const RunResult wrong = runIn(dir, kViewer, args);
    EXPECT_EQ(wrong.exitStatus, 2);
    // Only these lines of the usage text are looked for, so its other lines may change without
    // failing the test.
    EXPECT_NE(wrong.err.find("--png|--utf8|--ascii OUT\n                  --sauce "
                             "TITLE[,AUTHOR[,GROUP]]\n"),
              std::string::npos);
  }
  // One check covers all four runs: neither a.png nor a.html may exist, not even empty.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"KAVRO.ANS"});
}

}  // namespace
}  // namespace kavro::test
