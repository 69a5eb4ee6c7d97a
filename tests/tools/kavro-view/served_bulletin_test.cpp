// What callers are sent: KAVRO.BBS as the board's own converter and
// compiler make it from KAVRO.ANS, shown by the viewer row for row as
// KAVRO.ANS itself shows. Skipped where the board's tools are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

const std::string kViewer = (binDir() / "kavro-view").string();
const std::string kEnterRow = "\x1b[0;30;47m[enter] the board waits here for the caller's Enter" +
                              std::string(29, ' ') + "\x1b[0m";

bool haveBoardTools() {
  return std::filesystem::exists(boardToolsDir() / "mecca") &&
         std::filesystem::exists(boardToolsDir() / "ansi2mec");
}

#define SKIP_WITHOUT_BOARD_TOOLS()                                                \
  if (!haveBoardTools())                                                          \
  GTEST_SKIP() << "the board's ansi2mec and mecca are not in " << boardToolsDir() \
               << " (KAVRO_BOARDTOOLS_BIN)"

// A news folder with the board's tools behind kavro-init's wrappers, after a
// good run on these files (header.mec and footer.mec only where given).
void runBoard(const TempDir& dir, const std::string& news, const std::string& header = "",
              const std::string& footer = "") {
  ASSERT_EQ(runIn(dir, (binDir() / "kavro-init").string(),
                  {"news", "--tools-dir", boardToolsDir().string()})
                .exitStatus,
            0);
  dir.write("news/NEWS.TXT", news);
  if (!header.empty()) dir.write("news/header.mec", header);
  if (!footer.empty()) dir.write("news/footer.mec", footer);
  const RunResult run =
      runIn(dir, "/bin/sh", {"-c", "cd news && exec " + (binDir() / "kavrodos").string()},
            {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  ASSERT_NE(run.out.find("DONE!"), std::string::npos) << run.out;
}

std::vector<std::string> viewed(const TempDir& dir, std::vector<std::string> args) {
  const RunResult view = runIn(dir, kViewer, std::move(args));
  EXPECT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_EQ(view.err, "");
  return outputLines(view.out);
}

// The served rows from `first` on are the bulletin's rows; after them only
// rows that show nothing and the footer's.
void expectBulletinAt(const std::vector<std::string>& served,
                      const std::vector<std::string>& bulletin, std::size_t first,
                      const std::vector<std::string>& footer) {
  ASSERT_GE(served.size(), first + bulletin.size() + footer.size());
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    ASSERT_EQ(served[first + i], bulletin[i]) << "bulletin row " << i + 1;
  }
  const std::size_t footerAt = served.size() - footer.size();
  for (std::size_t i = first + bulletin.size(); i < footerAt; ++i) {
    EXPECT_EQ(served[i], "") << "row " << i + 1;
  }
  EXPECT_EQ(std::vector<std::string>(served.begin() + static_cast<long>(footerAt), served.end()),
            footer);
}

std::string fileOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServedBulletin, TheDemosKavroBbsShowsItsBulletinRowForRowAsKavroAns) {
  SKIP_WITHOUT_BOARD_TOOLS();
  TempDir dir;
  const std::filesystem::path demo = sourceDir() / "examples/demo";
  runBoard(dir, fileOf(demo / "NEWS.TXT"), fileOf(demo / "header.mec"),
           fileOf(demo / "footer.mec"));
  const std::vector<std::string> bulletin = viewed(dir, {"news/KAVRO.ANS"});
  const std::vector<std::string> served = viewed(dir, {"news/KAVRO.BBS"});
  ASSERT_GT(bulletin.size(), 25u);
  // The header: [cls], a line in light cyan, [enter]; the footer: [enter],
  // and one in light green, after the bulletin's own [enter].
  ASSERT_GE(served.size(), 3u);
  EXPECT_EQ(served[0], "");
  EXPECT_EQ(served[1], "\x1b[0;96;40mLatest news from the board\x1b[0m");
  EXPECT_EQ(served[2], kEnterRow);
  expectBulletinAt(
      served, bulletin, 3,
      {kEnterRow, kEnterRow, "\x1b[0;92;40mSend news items to the sysop by private mail.\x1b[0m"});

  // --served is the folder's KAVRO.BBS; without a name it is still KAVRO.ANS.
  TempDir elsewhere;
  const std::string folder = (dir.path() / "news").string();
  const RunResult inFolder =
      runIn(elsewhere, "/bin/sh", {"-c", "cd '" + folder + "' && " + kViewer + " --served"});
  EXPECT_EQ(outputLines(inFolder.out), served);
  const RunResult byDefault =
      runIn(elsewhere, "/bin/sh", {"-c", "cd '" + folder + "' && " + kViewer});
  EXPECT_EQ(outputLines(byDefault.out), bulletin);
}

// Records enough for several screens, with what the converter and the
// compiler turn into codes of their own: runs of one byte (repeat codes,
// also of the counts 10, 13 and 26 that the compiler writes otherwise),
// brackets (MECCA's token marks), colours with backgrounds and blinking,
// cursor movements and line erasing.
std::string generatedNews(int records) {
  std::string news;
  for (int i = 0; i < records; ++i) {
    const std::string day = std::to_string(10 + i % 18);
    const std::string month = std::to_string(10 + i % 3);
    const int indent = 1 + i % 12;
    news += day + "-" + month + "-26\r\n";
    news += "Item " + std::to_string(i) + " [note] " +
            std::string(static_cast<std::size_t>(i % 30), '=') + "\r\n";
    news += "Runs: " + std::string(static_cast<std::size_t>(3 + i), '-') + " " +
            std::string(26, '*') + " " + std::string(10, '#') + " " + std::string(13, '@') + "\r\n";
    news += "Brackets [[x]] and ]] and [ alone; glyphs \xB0\xB1\xB2\xDB \x82\x8A\xE1\r\n";
    news +=
        "\x1b[1;33mYellow\x1b[0m then \x1b[0;37;44mgrey on blue\x1b[0m \x1b[5;31mblink\x1b[0m\r\n";
    news += "\x1b[" + std::to_string(indent) + "Cindented by " + std::to_string(indent) + "\r\n";
    news += "erase\x1b[K end \x1b[41mred\x1b[K\x1b[0m\r\n/***/\r\n";
  }
  return news;
}

TEST(ServedBulletin, GeneratedBulletinsShowRowForRowAsTheirKavroAns) {
  SKIP_WITHOUT_BOARD_TOOLS();
  for (int records : {1, 40}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    TempDir dir;
    runBoard(dir, generatedNews(records));
    const std::vector<std::string> bulletin = viewed(dir, {"news/KAVRO.ANS"});
    ASSERT_GT(bulletin.size(), static_cast<std::size_t>(records) * 7);
    // Without header.mec and footer.mec the run's own [enter] is all that
    // follows.
    expectBulletinAt(viewed(dir, {"news/KAVRO.BBS"}), bulletin, 0, {kEnterRow});
  }
}

TEST(ServedBulletin, ASmileyInTheNewsReachesCallersAsTheBoardsEnterPrompt) {
  SKIP_WITHOUT_BOARD_TOOLS();
  TempDir dir;
  runBoard(dir, "24-12-26\r\nParty\r\nSee you there \x01\r\n/***/\r\n");
  const std::vector<std::string> bulletin = viewed(dir, {"news/KAVRO.ANS"});
  const std::vector<std::string> served = viewed(dir, {"news/KAVRO.BBS"});
  ASSERT_EQ(served.size(), bulletin.size() + 2);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < bulletin.size(); ++i) {
    if (served[i] == bulletin[i]) continue;
    ++differ;
    EXPECT_NE(bulletin[i].find("See you there \xE2\x98\xBA"), std::string::npos) << bulletin[i];
    EXPECT_NE(served[i].find("See you there \x1b[0;30;47m[enter]"), std::string::npos) << served[i];
  }
  EXPECT_EQ(differ, 1u);
}

// Statements the bulletin path does not make, compiled by the board's
// compiler, against the ANSI sequences that mean the same.
TEST(ServedBulletin, TheCompilersCodesShowAsTheAnsiTheyStandFor) {
  SKIP_WITHOUT_BOARD_TOOLS();
  TempDir dir;
  dir.write("CODES.MEC",
            "[cls][yellow on blue]Top[cleol]\r\n"
            "[lightred]red [blink]blinking[steady] [white on red]white on red\r\n"
            "[locate 6 20]at 6,20[up][up]up[down][left][left][left]x[right]y\r\n"
            "[gray]" +
                std::string(40, '-') + "\r\n");
  const std::string ansi =
      "\x1b[2J\x1b[H\x1b[0;1;33;44mTop\x1b[K\r\n"
      "\x1b[0;1;31mred \x1b[5mblinking\x1b[0;1;31m \x1b[0;1;37;41mwhite on red\r\n"
      "\x1b[6;20Hat 6,20\x1b[2Aup\x1b[B\x1b[3Dx\x1b[Cy\r\n"
      "\x1b[0;37m" +
      std::string(40, '-') + "\r\n";
  dir.write("CODES.ANS", ansi);
  const RunResult compiled =
      runIn(dir, (boardToolsDir() / "mecca").string(), {"CODES.MEC", "CODES.BBS"});
  ASSERT_NE(compiled.out.find("Done!"), std::string::npos) << compiled.out;
  EXPECT_EQ(viewed(dir, {"CODES.BBS"}), viewed(dir, {"CODES.ANS"}));

  // [user] stands for the caller's name, which no file holds.
  dir.write("USER.MEC", "[cls]Hello [user], welcome\r\n");
  ASSERT_NE(
      runIn(dir, (boardToolsDir() / "mecca").string(), {"USER.MEC", "USER.BBS"}).out.find("Done!"),
      std::string::npos);
  const RunResult user = runIn(dir, kViewer, {"USER.BBS"});
  EXPECT_EQ(user.exitStatus, 0);
  EXPECT_EQ(user.out,
            "\x1b[0;37;40mHello \x1b[0;97;41m\xE2\x99\xA0\x1b[0;37;40m, welcome\x1b[0m\n");
  EXPECT_EQ(user.err,
            "kavro-view: USER.BBS: 1 code of the board's that the viewer does not show, each "
            "marked white on red\n");
}

TEST(ServedBulletin, ServedTakesNoFileName) {
  TempDir dir;
  const RunResult wrong = runIn(dir, kViewer, {"--served", "KAVRO.ANS"});
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_NE(wrong.err.find("       kavro-view --served [--png OUT]\n"), std::string::npos);
  const RunResult missing = runIn(dir, kViewer, {"--served"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err, "kavro-view: KAVRO.BBS: File not found\n");
  // Found in any letter case, as the programs find their files.
  dir.write("kavro.bbs",
            "\x0c\x16\x01\x10\x8B"
            "Cyan\r\n");
  const RunResult found = runIn(dir, kViewer, {"--served"});
  EXPECT_EQ(found.exitStatus, 0) << found.err;
  EXPECT_EQ(found.out, "\x1b[0;96;40mCyan\x1b[0m\n");
}

}  // namespace
}  // namespace kavro::test
