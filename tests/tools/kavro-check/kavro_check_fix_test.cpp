// kavro-check --fix, run for real: what it mends in place, what it keeps,
// and that the checker then passes the mended files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

// Runs the built kavro-check with --fix in fresh folders and compares the files it leaves, byte
// for byte, with what is expected. A test writes its sources into a TempDir, starts the program
// through runIn, then looks at the report, the exit status, the files and their .BAK copies.
// Status 0 goes with files mended or left alone, 1 with a source not found or not mended, 2 with
// wrong options, 75 with a locked folder under --no-wait. The lock test plays the second writer
// itself: it holds the folder's flock and watches the kernel's lock list before letting go.
const std::string kChecker = (binDir() / "kavro-check").string();

using Files = std::map<std::string, std::string>;

// The form that the NEWS.TXT variants below must reach: CR LF after every line and é as the single
// code page 437 byte 0x82.
const std::string kNews = "24-12-26\r\nCaf\x82 hours\r\nThe board stays up.\r\n/***/\r\n";
const std::string kHeader = "[cls]\r\n[white]News\r\n";
const std::string kFooter = "[white]Bye\r\n";

// One folder before and after the fix. A name in after must also stand in before, since the test
// looks up the old bytes with at(), which throws for an unknown name.
struct Case {
  const char* name;
  Files before;
  Files after;  ///< the mended files; each previous one kept as its .BAK
  std::vector<std::string> says;
};

// Each case gets a folder of its own and two runs: the fix, then a plain check of what it left.
// The report is searched for fragments, so a case can name just the lines it is about.
TEST(KavroCheckFix, MendsTheFilesInPlaceAndTheCheckThenPasses) {
  const Case cases[] = {
      {"LF line ends, no end on the header's last line",
       {{"NEWS.TXT", "24-12-26\nCaf\x82 hours\nThe board stays up.\n/***/\n"},
        {"header.mec", "[cls]\n[white]News"},
        {"footer.mec", "[white]Bye\n"}},
       {{"NEWS.TXT", kNews}, {"header.mec", kHeader}, {"footer.mec", kFooter}},
       {"NEWS.TXT: mended; the previous file kept as NEWS.BAK:\n"
        "  lines 1-4: the line end LF made CR LF\n",
        "header.mec: mended; the previous file kept as HEADER.BAK:\n"
        "  line 1: the line end LF made CR LF\n"
        "  line 2: the last line ended with CR LF\n",
        "footer.mec: mended; the previous file kept as FOOTER.BAK:\n"}},
      {"mixed line ends and no last line end",
       {{"NEWS.TXT", "24-12-26\r\nCaf\x82 hours\nThe board stays up.\r/***/"}},
       {{"NEWS.TXT", kNews}},
       {"  line 2: the line end LF made CR LF\n  line 3: the line end CR made CR LF\n"
        "  line 4: the last line ended with CR LF\n"}},
      {"UTF-8",
       {{"NEWS.TXT", "24-12-26\nCafé hours\nThe board stays up.\n/***/\n"},
        {"footer.mec", "[white]Bye\r\n"}},
       {{"NEWS.TXT", kNews}, {"footer.mec", kFooter}},
       {"NEWS.TXT: mended, read as UTF-8; the previous file kept as NEWS.BAK:\n"
        "  lines 1-4: the line end LF made CR LF\n"
        "  line 2, column 4: \"é\" (U+00E9) written as the code page 437 byte 0x82\n",
        "footer.mec: nothing to mend.\n"}},
      {"empty lines after the last terminator, LF and CR LF",
       {{"NEWS.TXT", "24-12-26\nCaf\x82 hours\nThe board stays up.\n/***/\n\r\n\n"}},
       {{"NEWS.TXT", kNews}},
       {"NEWS.TXT: mended; the previous file kept as NEWS.BAK:\n"
        "  lines 1-4: the line end LF made CR LF\n"
        "  lines 5-6: the empty lines after the last \"/***/\" line removed\n\n"}},
      {"UTF-8 with a byte-order mark",
       {{"NEWS.TXT",
         "\xEF\xBB\xBF"
         "24-12-26\r\nCafé hours\r\nThe board stays up.\r\n/***/\r\n"}},
       {{"NEWS.TXT", kNews}},
       {"  line 1, column 1: the byte-order mark removed\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    const RunResult fix = runIn(dir, kChecker, {"--fix"});
    EXPECT_EQ(fix.exitStatus, 0) << fix.out;
    for (const std::string& part : c.says) {
      EXPECT_NE(fix.out.find(part), std::string::npos) << part << "\n--- in:\n" << fix.out;
    }
    for (const auto& [name, bytes] : c.after) {
      EXPECT_EQ(dir.read(name), bytes) << name;
      // The backup takes the file's stem in upper case, also for a source in lower case:
      // header.mec gives HEADER.BAK. A new file name in the table needs its own branch here, as
      // anything else falls through to FOOTER.BAK.
      const std::string backup = name == "NEWS.TXT"     ? "NEWS.BAK"
                                 : name == "header.mec" ? "HEADER.BAK"
                                                        : "FOOTER.BAK";
      // A file that was right already must not be rewritten. In the UTF-8 case footer.mec ends in
      // CR LF from the start, so no FOOTER.BAK may appear; a backup there would mean that an
      // unchanged file was replaced.
      if (c.before.at(name) == bytes) {
        EXPECT_FALSE(dir.exists(backup)) << backup;
      } else {
        EXPECT_EQ(dir.read(backup), c.before.at(name)) << backup;
      }
    }
    // The check after the fix is the plain check of the mended files.
    const RunResult check = runIn(dir, kChecker, {});
    EXPECT_EQ(check.exitStatus, 0);
    EXPECT_NE(check.out.find("No problems found."), std::string::npos) << check.out;
    // The fix prints the plain check's report as part of its own, so the second run's whole output
    // must be found inside the first's.
    EXPECT_NE(fix.out.find(check.out), std::string::npos) << fix.out;
  }
}

// Read and written block by block: lines of six bytes cut across the blocks'
// ends, a CR LF and a UTF-8 sequence among them.
TEST(KavroCheckFix, AFileOfManyBlocksIsMendedWhole) {
  // Both kinds of line are six bytes long, mended or not: "caf", two bytes of UTF-8 and LF become
  // "caf", one byte and CR LF. The file thus stays at 240,000 bytes, and a byte lost or doubled
  // where two blocks meet shows in the comparison.
  std::string before;
  std::string after;
  for (int i = 0; i < 40000; ++i) {
    before += i % 2 == 0 ? "caf\xC3\xA9\n" : "cafe\r\n";
    after += i % 2 == 0 ? "caf\x82\r\n" : "cafe\r\n";
  }
  TempDir dir;
  dir.write("NEWS.TXT", before);
  const RunResult fix = runIn(dir, kChecker, {"--fix"});
  EXPECT_NE(fix.out.find("  ... and 39950 more changes of the kinds above.\n"), std::string::npos)
      << fix.out.substr(0, 2000);
  // Compared inside EXPECT_TRUE, a mismatch prints no contents; EXPECT_EQ would put both strings
  // of 240,000 bytes into the log.
  EXPECT_TRUE(dir.read("NEWS.TXT") == after);
  EXPECT_TRUE(dir.read("NEWS.BAK") == before);
}

// One character without a code page 437 form holds back the whole file, its LF line ends and the
// convertible é included, while header.mec beside it is still mended. The refusal is per file, the
// exit status for the run.
TEST(KavroCheckFix, ACharacterWithoutAFormLeavesItsFileAsItWas) {
  TempDir dir;
  const std::string news = "24-12-26\nCafé hours\nOpen 9–17 — “always”.\n/***/\n";
  dir.write("news/NEWS.TXT", news);
  dir.write("news/header.mec", "[cls]\n");
  const RunResult fix = runIn(dir, kChecker, {"--fix", "news/NEWS.TXT"});
  // rfind with position 0 can match only at the start, so this demands that the report begins with
  // the text. The columns count characters, not bytes: the en dash is character 7 and the em dash
  // character 11, although the three-byte en dash puts the latter at byte 13.
  EXPECT_EQ(fix.out.rfind(
                "news/NEWS.TXT: not mended (read as UTF-8); the file is left byte for byte as it "
                "was:\n"
                "  line 3, column 7: \"–\" (U+2013) has no code page 437 form; \"-\" would do\n"
                "  line 3, column 11: \"—\" (U+2014) has no code page 437 form; \"-\" would do\n"
                "  line 3, column 13: \"“\" (U+201C) has no code page 437 form; \"\"\" would do\n"
                "  line 3, column 20: \"”\" (U+201D) has no code page 437 form; \"\"\" would do\n"
                "  Let kavro-check --fix --replace put in what would do, each listed; or write "
                "them differently with kavro-edit news/NEWS.TXT.\n"
                "news/header.mec: mended; the previous file kept as news/HEADER.BAK:\n",
                0),
            0u)
      << fix.out;
  EXPECT_EQ(dir.read("news/NEWS.TXT"), news);
  EXPECT_EQ(dir.read("news/header.mec"), "[cls]\r\n");
  EXPECT_FALSE(dir.exists("news/NEWS.BAK"));
  // A file left as it was that needs mending: the fix did not do its work.
  EXPECT_EQ(fix.exitStatus, 1);
}

// A folder named news.bak takes the place of the backup NEWS.BAK, so file names are matched here
// without regard to case. The backup cannot be made, and the source must then stay in place under
// its own name.
TEST(KavroCheckFix, AFailedInstallLeavesTheFileAsItWas) {
  TempDir dir;
  dir.write("NEWS.TXT", "24-12-26\nNews\n/***/\n");
  makeFolder(dir, "news.bak");  // the previous file has no place
  const RunResult fix = runIn(dir, kChecker, {"--fix"});
  EXPECT_EQ(fix.out.rfind("NEWS.TXT: not mended: \"Path/File access error\"; the file is left as "
                          "it was.\n",
                          0),
            0u)
      << fix.out;
  EXPECT_EQ(dir.read("NEWS.TXT"), "24-12-26\nNews\n/***/\n");
  // The full listing also shows that no half-written temporary file stays behind after the
  // failure.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"NEWS.TXT", "news.bak"}));
  EXPECT_EQ(fix.exitStatus, 1);

  // With no source at all, the fix's own line comes first and the plain check's follows, hence the
  // name twice. The folder must stay empty: neither a new NEWS.TXT nor a backup.
  TempDir empty;
  const RunResult missing = runIn(empty, kChecker, {"--fix"});
  EXPECT_EQ(missing.out.rfind("NEWS.TXT: not found; nothing mended.\n\nNEWS.TXT: not found.\n", 0),
            0u)
      << missing.out;
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(empty.names().empty());
}

// Another writer's lock on the folder, as a run or kavro-edit holds it.
class HeldFolder {
 public:
  // The flock is taken on the folder itself, and the constructor waits if somebody else has it.
  // O_CLOEXEC matters because the tests start programs meanwhile: a program that inherited the
  // descriptor would keep the lock alive after release().
  explicit HeldFolder(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldFolder() { release(); }
  // Two copies would own one descriptor, and the first to go would close it and drop the lock
  // under the other.
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  // Closing the descriptor gives up the lock. The -1 lets the destructor call this again after an
  // early release without closing a number that may by then belong to another file.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // The open folder whose flock is held, or -1 once released.
  int fd_;
};

// Whether some process waits for the folder's flock (the kernel lists a
// waiter with "->" and the inode it waits for); other tests may be waiting
// for folders of their own meanwhile.
bool someoneWaitsFor(const std::filesystem::path& folder) {
  struct stat info {};
  // A folder that cannot be looked up counts as having no waiter; the caller's loop simply asks
  // again.
  if (::stat(folder.c_str(), &info) != 0) return false;
  // In /proc/locks the inode ends the device:inode field. The colon before it and the space after
  // it make the match exact: ":123 " finds neither 9123 nor 1234.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The same folder is met twice while locked. With --no-wait the program must give up with nothing
// written and nothing on standard output; without it, it must say that it waits and then do the
// normal mending.
TEST(KavroCheckFix, WaitsForAnotherWriterOrWithNoWaitEndsAtOnce) {
  const std::string lf = "24-12-26\nNews\n/***/\n";
  TempDir dir;
  dir.write("news/NEWS.TXT", lf);
  HeldFolder other(dir.path() / "news");

  const RunResult busy = runIn(dir, kChecker, {"--fix", "--no-wait", "news/NEWS.TXT"});
  EXPECT_EQ(busy.exitStatus, 75);
  EXPECT_EQ(busy.err,
            "kavro-check: another program is writing in news/; nothing done (--no-wait).\n");
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(dir.read("news/NEWS.TXT"), lf);
  EXPECT_FALSE(dir.exists("news/NEWS.BAK"));

  // Without --no-wait it mends the file once the other writer is done.
  RunResult waited{};
  // The fix runs in a thread because it cannot end while this thread holds the lock. Its result is
  // written there and read here only after join().
  std::thread fix([&] { waited = runIn(dir, kChecker, {"--fix", "news/NEWS.TXT"}); });
  // Polls every 10 ms, at most 3,000 times, so for about 30 seconds of sleep. Waiting for the
  // kernel's entry, not for a fixed time, makes sure the program has really reached the lock
  // before the file is looked at.
  for (int i = 0; i < 3000 && !someoneWaitsFor(dir.path() / "news"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(dir.read("news/NEWS.TXT"), lf);
  // The release has to come before join(); the other way round each side would wait for the other.
  other.release();
  fix.join();
  EXPECT_EQ(waited.exitStatus, 0) << waited.out;
  EXPECT_EQ(waited.err,
            "kavro-check: another program is writing in news/; waiting for it to finish.\n");
  EXPECT_EQ(dir.read("news/NEWS.TXT"), "24-12-26\r\nNews\r\n/***/\r\n");
  EXPECT_EQ(dir.read("news/NEWS.BAK"), lf);

  EXPECT_EQ(runIn(dir, kChecker, {"--no-wait"}).exitStatus, 2);  // only with --fix
}

/// The kavro-check --fix commands a report recommends, each up to where its
/// words end.
std::vector<std::string> recommendedFixes(const std::string& report) {
  // Finds each mention of the command and keeps its options plus a file name, if one follows. From
  // "kavro-check --fix --replace put in what would do, each listed" it makes "kavro-check --fix
  // --replace", since "put" holds neither a dot nor a slash.
  std::vector<std::string> commands;
  const std::string start = "kavro-check --fix";
  for (std::size_t at = report.find(start); at != std::string::npos;
       at = report.find(start, at + 1)) {
    // Its options, and a file name after them if there is one.
    std::istringstream words(report.substr(at, report.find_first_of("\n;,(", at) - at));
    std::string command;
    std::string word;
    words >> command;
    while (words >> word && word.starts_with("--")) command += " " + word;
    // When the text ends right after an option, word still holds that option, and the first
    // condition keeps it from being added twice. A word ending in a full stop is taken for the end
    // of a sentence, not for a file name.
    if (!word.starts_with("--") && word.find_first_of("./") != std::string::npos &&
        !word.ends_with('.')) {
      command += " " + word;
    }
    commands.push_back(command);
  }
  return commands;
}

// Whatever --fix leaves as it was ends it with status 1 and the file byte
// for byte as it was, and what it then recommends does not refuse again.
TEST(KavroCheckFix, NeverSendsTheOperatorRoundInACircle) {
  struct Circle {
    const char* name;
    Files before;
    std::string says;   ///< in the first --fix's report
    Files afterFollow;  ///< once every recommended fix was followed
  };
  // The literal is cut after some escapes because a hex escape swallows every hex digit that
  // follows: "\x93" joined to "17" would be read as one number. The line ends are CR LF already,
  // so only the characters can cause the refusal.
  const std::string crlfNews =
      "24-12-26\r\nOpen 9\xE2\x80\x93"
      "17 \xE2\x80\x94 "
      "\xE2\x80\x9C"
      "always\xE2\x80\x9D \xE2\x82\xAC"
      "5\xE2\x80\xA6\r\n/***/\r\n";
  // The second case has nothing to follow: its report points to kavro-edit alone, so the loop
  // below does not run and the footer must keep its bytes, LF included.
  const std::vector<Circle> circles{
      {"dashes, quotes, the euro and an ellipsis",
       {{"NEWS.TXT", crlfNews}},
       "  Let kavro-check --fix --replace put in what would do, each listed; or write them "
       "differently with kavro-edit NEWS.TXT.\n",
       {{"NEWS.TXT", "24-12-26\r\nOpen 9-17 - \"always\" EUR5...\r\n/***/\r\n"}}},
      {"a character with no proposal, and LF line ends",
       {{"NEWS.TXT", kNews}, {"footer.mec", "[white]\xE4\xB8\xAD\n"}},
       "  Code page 437 has no form for a character named here, and nothing is proposed: write "
       "it differently with kavro-edit footer.mec.\n",
       {{"footer.mec", "[white]\xE4\xB8\xAD\n"}}},
      {"an arrow, a control byte's picture",
       {{"NEWS.TXT", kNews}, {"header.mec", "[white]\xE2\x86\x92 News\r\n"}},
       "  line 1, column 8: \"→\" (U+2192) stands in code page 437 for the control byte 0x1A, "
       "not for a character; \"->\" would do\n",
       {{"header.mec", "[white]-> News\r\n"}}},
  };
  for (const Circle& c : circles) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    // The plain check offers no fix that would refuse.
    RunResult plain = runIn(dir, kChecker, {});
    for (const std::string& command : recommendedFixes(plain.out)) {
      EXPECT_NE(command, "kavro-check --fix") << plain.out;
    }
    RunResult fix = runIn(dir, kChecker, {"--fix"});
    EXPECT_EQ(fix.exitStatus, 1) << fix.out;
    EXPECT_NE(fix.out.find(c.says), std::string::npos) << c.says << "\n--- in:\n" << fix.out;
    for (const auto& [name, bytes] : c.before) EXPECT_EQ(dir.read(name), bytes) << name;
    // Each step recommended after the refusal is another one, and does its work.
    std::vector<std::string> followed;
    // Plays an operator who does what the report says: take the first recommended command, run it,
    // and read the next recommendation from its output. The bare "kavro-check --fix" is barred at
    // every step, because that is the command that has just refused.
    for (std::vector<std::string> next = recommendedFixes(fix.out); !next.empty();) {
      for (const std::string& command : next) EXPECT_NE(command, "kavro-check --fix") << fix.out;
      const std::string command = next.front();
      ASSERT_LT(followed.size(), 3u) << "round in a circle: " << command;
      followed.push_back(command);
      // Puts the built programs first in PATH, so the shell finds kavro-check by its bare name, as
      // the recommendation writes it.
      const std::string path = binDir().string() + ":" + std::getenv("PATH");
      RunResult again = runIn(dir, "/bin/sh", {"-c", command}, {{"PATH", path}});
      next = recommendedFixes(again.out);
      // Commands already followed are struck out, so what remains would be a further step. None is
      // expected, which means that one command must be enough.
      std::erase_if(next, [&](const std::string& n) {
        return std::find(followed.begin(), followed.end(), n) != followed.end();
      });
      EXPECT_TRUE(next.empty()) << again.out;
    }
    for (const auto& [name, bytes] : c.afterFollow) EXPECT_EQ(dir.read(name), bytes) << name;
  }
}

// The encoding is judged file by file within one run: NEWS.TXT, with LF ends and an é, is read as
// UTF-8, while header.mec, with CR LF ends and box glyphs only, stays code page 437. The second
// half overrides that judgement with --from.
TEST(KavroCheckFix, BoxDrawingIsLeftAsItIsUnlessSaidToBeUtf8) {
  const std::string box = "[cls]\r\n[white]\xC2\xBF\xC2\xB3 News\r\n";  // "┬┐┬│" or "¿³"
  const std::string utf8News = "24-12-26\nCaf\xC3\xA9 hours\nThe board stays up.\n/***/\n";
  TempDir dir;
  dir.write("NEWS.TXT", utf8News);
  dir.write("header.mec", box);
  RunResult fix = runIn(dir, kChecker, {"--fix"});
  EXPECT_EQ(fix.exitStatus, 0) << fix.out;
  EXPECT_EQ(
      fix.out.rfind("NEWS.TXT: mended, read as UTF-8; the previous file kept as NEWS.BAK:\n", 0),
      0u)
      << fix.out;
  EXPECT_NE(fix.out.find("header.mec: read as code page 437, though it is valid UTF-8 as well "
                         "(\"┬┐\" would be \"¿\"): with CR LF line ends and only line and box "
                         "glyphs among its bytes of 0x80 and more it is taken for code page 437 "
                         "box drawing. If it is UTF-8 text, say so: kavro-check --fix --from "
                         "utf-8\nheader.mec: nothing to mend.\n"),
            std::string::npos)
      << fix.out;
  EXPECT_EQ(dir.read("NEWS.TXT"), kNews);
  EXPECT_EQ(dir.read("header.mec"), box);
  EXPECT_FALSE(dir.exists("HEADER.BAK"));

  // Told, it converts; "³" has no code page 437 form, so it takes --replace
  // or kavro-edit, as the check says.
  RunResult told = runIn(dir, kChecker, {"--fix", "--from", "utf-8"});
  EXPECT_EQ(told.exitStatus, 1);
  // "[white]" fills columns 1 to 7 and "¿" column 8, so "³" is at 9. The "¿" does have a form,
  // 0xA8, and is not what stops the file.
  EXPECT_NE(told.out.find("  line 2, column 9: \"³\" (U+00B3) has no code page 437 form\n"),
            std::string::npos)
      << told.out;
  dir.write("header.mec", "[cls]\r\n[white]\xC2\xBF News\r\n");
  // The encoding's name is accepted in capitals too.
  told = runIn(dir, kChecker, {"--fix", "--from", "UTF-8"});
  EXPECT_EQ(told.exitStatus, 0) << told.out;
  EXPECT_EQ(dir.read("header.mec"), "[cls]\r\n[white]\xA8 News\r\n");
  // An unknown encoding is a usage error, and so is --from without --fix.
  EXPECT_EQ(runIn(dir, kChecker, {"--fix", "--from", "latin-1"}).exitStatus, 2);
  EXPECT_EQ(runIn(dir, kChecker, {"--from", "utf-8"}).exitStatus, 2);
}

}  // namespace
}  // namespace kavro::test
