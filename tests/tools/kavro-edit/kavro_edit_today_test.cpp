// kavro-edit's life spans run for real: an item that waits and comes in on
// its day, expires into the archive, a clock that goes back, the standing
// rules, an item changed by hand, a turn killed at every step and one that
// waits for a run in the folder. Every day comes from --date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "driver/faults_fixture.h"
#include "tools/tool_fixture.h"

// posix_spawn in the random-kill test gets this pointer, so the child runs with the test process's
// own environment. POSIX leaves it to the program to declare it.
extern char** environ;

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

const std::string kEdit = (binDir() / "kavro-edit").string();

std::string record(std::string_view dateLine, std::string_view title, std::string_view body = "") {
  std::string text = std::string(dateLine) + "\r\n" + std::string(title) + "\r\n";
  if (!body.empty()) text += std::string(body) + "\r\n";
  return text + "/***/\r\n";
}

// Runs kavro-edit with the test folder as its working directory, so the expected messages can name
// the files without a path. VISUAL and EDITOR are set to "false", a command that fails at once, so
// an editor started by mistake cannot hold up a test.
RunResult edit(const TempDir& dir, std::vector<std::string> args,
               std::optional<std::string> input = std::nullopt) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.stdinData = std::move(input);
  options.env = {{"VISUAL", "false"}, {"EDITOR", "false"}};
  return runProgram(kEdit, options);
}

// Makes one turn for a given day, written year first. With the day on the command line the result
// does not hang on the real clock, and a test can also go back in time.
RunResult today(const TempDir& dir, std::string_view date) {
  return edit(dir, {"--today", "--date", std::string(date)});
}

// Takes a snapshot of the folder, name to content. Comparing two of them shows a changed, a new
// and a missing file in one check. A file rewritten with the same bytes counts as unchanged.
std::map<std::string, std::string> files(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : dir.names()) out[name] = dir.read(name);
  return out;
}

/// Whether a process waits for the folder's lock within 30 s (the kernel
/// lists a waiter with "->" and the inode it waits for).
bool someoneWaitsFor(const std::filesystem::path& folder) {
  // The lock is looked up by the inode of the folder itself, not of a file in it. If the folder
  // cannot be examined there is nothing to look for, and the answer is false at once.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  // The inode is the last part of a colon-separated field. The colon before it and the space after
  // it keep inode 12 from matching 112 or 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  // 1500 tries with 20 ms between them make the 30 seconds.
  for (int tries = 0; tries < 1500; ++tries) {
    // Opened anew on each try, because the kernel makes up the list when it is read and a stream
    // already at its end would show no later waiter.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

/// The life file's last line, the one an --add wrote.
std::string lastLifeLine(const TempDir& dir) {
  // The last two characters are the closing CR LF. With them gone, the last '\n' left ends the
  // line before, so "a\r\nb\r\n" gives "b". A file of one line works too: rfind then returns npos,
  // and npos + 1 is 0. The file must hold at least two characters.
  std::string life = dir.read("NEWS.LIF");
  life.resize(life.size() - 2);
  return life.substr(life.rfind('\n') + 1);
}

// These two items are written straight into the news file and have no line in the life file, so a
// turn without standing rules leaves them where they are. Their four-digit years also set the
// layout that added items follow.
const std::string kHoliday = record("01-06-2095", "Holiday hours", "The board stays up.");
const std::string kFiles = record("15-05-2095", "File areas");

// Follows one item through its whole life. After each turn that moves something a snapshot is
// taken, and the turns that should move nothing are compared with it, so a needless rewrite of any
// file's content would show.
TEST(KavroEditToday, AnItemWaitsComesInOnItsDayAndExpiresIntoTheArchiveOnce) {
  TempDir dir;
  dir.write("NEWS.TXT", kHoliday + kFiles);
  // The first day counts as one of the three, so --days 3 from 10 June ends on 12 June, and the
  // item leaves on the 13th.
  RunResult added = edit(dir, {"--add", "Annual meeting", "--from", "2095-06-10", "--days", "3"},
                         "Bring your own mug.\n");
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_EQ(added.out,
            "kavro-edit: \"Annual meeting\" waits in NEWS.PND, shown from 2095-06-10 until "
            "2095-06-12.\n");
  // Its date line in the layout of the news file's first record.
  const std::string meeting = record("10-06-2095", "Annual meeting", "Bring your own mug.");
  EXPECT_EQ(dir.read("NEWS.TXT"), kHoliday + kFiles);
  EXPECT_EQ(dir.read("NEWS.PND"), meeting);
  // The sixteen hex digits are checked for their form alone, so the test does not depend on how
  // the identity is worked out.
  EXPECT_TRUE(std::regex_match(lastLifeLine(dir),
                               std::regex("2095-06-10 2095-06-12 [0-9a-f]{16} Annual meeting")))
      << lastLifeLine(dir);
  const std::map<std::string, std::string> waiting = files(dir);

  RunResult early = today(dir, "2095-06-09");
  EXPECT_EQ(early.exitStatus, 0) << early.err;
  EXPECT_EQ(early.out,
            "kavro-edit: the turn of 2095-06-09: nothing to move; NEWS.TXT holds 2 items.\n");
  EXPECT_EQ(files(dir), waiting);

  RunResult itsDay = today(dir, "2095-06-10");
  EXPECT_EQ(itsDay.exitStatus, 0) << itsDay.err;
  EXPECT_EQ(itsDay.out,
            "kavro-edit: NEWS.PND -> NEWS.TXT: \"Annual meeting\" (10-06-2095), shown from "
            "2095-06-10 until 2095-06-12.\n"
            "kavro-edit: the turn of 2095-06-10: 1 item moved; NEWS.TXT holds 3 items (the "
            "previous file kept as NEWS.BAK).\n");
  EXPECT_EQ(itsDay.err, "");
  EXPECT_EQ(dir.read("NEWS.TXT"), meeting + kHoliday + kFiles);
  EXPECT_EQ(dir.read("NEWS.BAK"), kHoliday + kFiles);
  // Once its last item has left, the waiting file stays in the folder as an empty file. It is not
  // deleted.
  EXPECT_EQ(dir.read("NEWS.PND"), "");
  const std::map<std::string, std::string> shown = files(dir);

  // The same day again, its last day, and a clock gone back: nothing moves.
  for (const char* date : {"2095-06-10", "2095-06-12", "2095-06-09"}) {
    RunResult again = today(dir, date);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(again.out, "kavro-edit: the turn of " + std::string(date) +
                             ": nothing to move; NEWS.TXT holds 3 items.\n");
    EXPECT_EQ(files(dir), shown) << date;
  }

  // 13 June is the first day after the last one. The turn of the 12th, above, still left the item
  // in the news.
  RunResult after = today(dir, "2095-06-13");
  EXPECT_EQ(after.out,
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"Annual meeting\" (10-06-2095), shown until "
            "2095-06-12.\n"
            "kavro-edit: the turn of 2095-06-13: 1 item moved; NEWS.TXT holds 2 items (the "
            "previous file kept as NEWS.BAK).\n");
  EXPECT_EQ(dir.read("NEWS.TXT"), kHoliday + kFiles);
  EXPECT_EQ(dir.read("NEWS.OLD"), meeting);
  const std::map<std::string, std::string> archived = files(dir);
  // Back to its days, and on again: it never comes back, never goes twice.
  for (const char* date : {"2095-06-11", "2095-06-13", "2095-07-01"}) {
    EXPECT_EQ(today(dir, date).exitStatus, 0);
    EXPECT_EQ(files(dir), archived) << date;
  }

  RunResult list = edit(dir, {"--list"});
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_EQ(list.out,
            "state     date line   first day   last day    title\n"
            "shown     01-06-2095  -           -           Holiday hours\n"
            "shown     15-05-2095  -           -           File areas\n"
            "archived  10-06-2095  2095-06-10  2095-06-12  Annual meeting\n"
            "\n"
            "NEWS.TXT: 2 shown; NEWS.PND: 0 waiting; NEWS.OLD: 1 archived.\n"
            "NEWS.LIF: standing rules: none.\n");
}

// One late turn must deal with two waiting items in different ways: one goes into the news, the
// other straight to the archive without ever being shown.
TEST(KavroEditToday, ACaughtUpTurnArchivesWhatPassedAndTheArchiveStaysNewestFirst) {
  TempDir dir;
  dir.write("news.txt", kHoliday);
  dir.write("news.old", record("01-01-2095", "New year"));
  for (const auto& [title, from, until] :
       {std::tuple{"Short", "2095-06-10", "2095-06-11"}, {"Long", "2095-06-09", "2095-06-30"}}) {
    // No --date here: the first days lie far ahead of the real clock, so both items wait.
    ASSERT_EQ(edit(dir, {"--add", title, "--from", from, "--until", until}, "").exitStatus, 0);
  }
  // New files in the folder's own letter case.
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"news.lif", "news.old", "news.pnd", "news.txt"}));
  // On 20 June the days of "Short" (10 to 11 June) are over, while those of "Long" (9 to 30 June)
  // still run.
  RunResult late = today(dir, "2095-06-20");
  EXPECT_EQ(late.out,
            "kavro-edit: news.pnd -> news.old: \"Short\" (10-06-2095), its days 2095-06-10 to "
            "2095-06-11 passed while it waited.\n"
            "kavro-edit: news.pnd -> news.txt: \"Long\" (09-06-2095), shown from 2095-06-09 until "
            "2095-06-30.\n"
            "kavro-edit: the turn of 2095-06-20: 2 items moved; news.txt holds 2 items (the "
            "previous file kept as NEWS.BAK).\n");
  EXPECT_EQ(dir.read("news.txt"), record("09-06-2095", "Long") + kHoliday);
  // The newly archived record goes in front of the one already there, which keeps the newest on
  // top.
  EXPECT_EQ(dir.read("news.old"), record("10-06-2095", "Short") + record("01-01-2095", "New year"));
  EXPECT_EQ(dir.read("news.pnd"), "");
}

// Checks how the two standing rules work together and with an item's own last day. The records
// stand newest first, which is the order that "keep" counts in.
TEST(KavroEditToday, StandingRulesAreSetOnceAndSparedItemsWithALastDayOfTheirOwn) {
  TempDir dir;
  const std::string a = record("20-06-2095", "June");
  const std::string b = record("10-05-2095", "May");
  const std::string c = record("10-04-2095", "April");
  const std::string d = record("01-03-2095", "March");
  dir.write("NEWS.TXT", a + b + c + d);
  // --date sets the day the item is written, and so its date line, 30-06-2095. The first day it is
  // shown is 1 July, so the two differ.
  ASSERT_EQ(edit(dir,
                 {"--add", "Own days", "--from", "2095-07-01", "--until", "2095-12-31", "--date",
                  "2095-06-30"},
                 "")
                .exitStatus,
            0);
  RunResult set = edit(dir, {"--keep", "3", "--max-age", "100"});
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_EQ(set.out, "kavro-edit: NEWS.LIF: the standing rules: keep 3, max-age 100.\n");
  const std::string life = dir.read("NEWS.LIF");
  EXPECT_NE(life.find("\r\nkeep 3\r\nmax-age 100\r\n"), std::string::npos) << life;

  // The item with days of its own counts among the three newest.
  RunResult turn = today(dir, "2095-07-01");
  EXPECT_EQ(turn.exitStatus, 0) << turn.err;
  EXPECT_EQ(turn.out,
            "kavro-edit: NEWS.PND -> NEWS.TXT: \"Own days\" (30-06-2095), shown from 2095-07-01 "
            "until 2095-12-31.\n"
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"April\" (10-04-2095), not among the 3 newest "
            "(keep 3).\n"
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"March\" (01-03-2095), older than 100 days "
            "(max-age 100).\n"
            "kavro-edit: the turn of 2095-07-01: 3 items moved; NEWS.TXT holds 3 items (the "
            "previous file kept as NEWS.BAK).\n");
  const std::string own = record("30-06-2095", "Own days");
  EXPECT_EQ(dir.read("NEWS.TXT"), own + a + b);
  EXPECT_EQ(dir.read("NEWS.OLD"), c + d);

  // Dropped again, the rules move nothing more (May and June are past 100
  // days by the end of the year); the life lines stay.
  RunResult none = edit(dir, {"--keep", "none", "--max-age", "none"});
  EXPECT_EQ(none.out, "kavro-edit: NEWS.LIF: the standing rules: none.\n");
  // The expected file is the old one with both rule lines cut out. 13 is the length of "max-age
  // 100" with its CR LF, so the text goes on right after that line.
  EXPECT_EQ(dir.read("NEWS.LIF"),
            life.substr(0, life.find("keep 3")) + life.substr(life.find("max-age 100\r\n") + 13));
  const std::map<std::string, std::string> before = files(dir);
  EXPECT_EQ(today(dir, "2095-12-31").out,
            "kavro-edit: the turn of 2095-12-31: nothing to move; NEWS.TXT holds 3 items.\n");
  EXPECT_EQ(files(dir), before);
  // Set once more, they move what has no last day of its own.
  ASSERT_EQ(edit(dir, {"--max-age", "100"}).exitStatus, 0);
  // By 31 December "June" is 194 days old and "May" 235. "Own days" is 184 days old by its date
  // line and stays all the same, because its own last day is this very day.
  EXPECT_EQ(today(dir, "2095-12-31").out,
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"June\" (20-06-2095), older than 100 days "
            "(max-age 100).\n"
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"May\" (10-05-2095), older than 100 days "
            "(max-age 100).\n"
            "kavro-edit: the turn of 2095-12-31: 2 items moved; NEWS.TXT holds 1 item (the "
            "previous file kept as NEWS.BAK).\n");
  EXPECT_EQ(dir.read("NEWS.TXT"), own);
  EXPECT_EQ(dir.read("NEWS.OLD"), a + b + c + d);
}

// The life file knows an item by its text as written. Once the text is edited by hand its line
// fits no record, and the turn must report that and not guess which record was meant.
TEST(KavroEditToday, AnItemChangedByHandIsReportedAndKept) {
  TempDir dir;
  dir.write("NEWS.TXT", record("24-12-26", "Holiday hours"));
  // A first day long past: the item goes into NEWS.TXT at once.
  RunResult added = edit(dir, {"--add", "Sale", "--from", "2001-01-01", "--until", "2001-01-02"},
                         "Half price.\n");
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_EQ(added.out,
            "kavro-edit: NEWS.TXT installed; the previous file is kept as NEWS.BAK.\n"
            "kavro-edit: NEWS.LIF: \"Sale\" shown from 2001-01-01 until 2001-01-02.\n");
  const std::string sale = record("01-01-01", "Sale", "Half price.");
  ASSERT_EQ(dir.read("NEWS.TXT"), sale + record("24-12-26", "Holiday hours"));

  const std::string changed = record("01-01-01", "Sale", "Half price, all week.");
  dir.write("NEWS.TXT", changed + record("24-12-26", "Holiday hours"));
  const std::map<std::string, std::string> before = files(dir);
  const std::string finding =
      "NEWS.LIF line 6: the item \"Sale\" is in none of NEWS.TXT, NEWS.PND and NEWS.OLD as "
      "written (changed by hand?); this line moves nothing, and the item stays where it is.";
  // The last day was 2 January, so on the 5th an unchanged item would go to the archive. Here the
  // exit status stays 0 and the finding goes to stderr, as a notice beside a turn that was made.
  RunResult turn = today(dir, "2001-01-05");
  EXPECT_EQ(turn.exitStatus, 0);
  EXPECT_EQ(turn.out,
            "kavro-edit: the turn of 2001-01-05: nothing to move; NEWS.TXT holds 2 items.\n");
  EXPECT_EQ(turn.err, "kavro-edit: " + finding + "\n");
  EXPECT_EQ(files(dir), before);

  RunResult list = edit(dir, {"--list", "--json"});
  EXPECT_EQ(list.exitStatus, 0);
  EXPECT_NE(list.out.find("\"title\": \"Sale\", \"identity\": "), std::string::npos) << list.out;
  std::string quoted;
  // Quotes are the only characters in the finding that JSON has to escape, so this short loop is
  // enough to build the expected text.
  for (char c : finding) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_NE(list.out.find("\"findings\": [\"" + quoted + "\"]}"), std::string::npos) << list.out;
}

// Covers turns that must leave every file alone, then the one that may leave NEWS.TXT empty, and
// last the folders that lack the file or do not exist at all.
TEST(KavroEditToday, ATurnThatWouldBreakTheRunIsRefusedAndOneThatEmptiesTheNewsIsNot) {
  TempDir dir;
  // LF line ends: the new file would fail the run, so nothing is written.
  dir.write("NEWS.TXT", "01-06-2095\nLF item\n/***/\n");
  // Adding works in spite of the bad line ends, since the item goes to the waiting file. The
  // refusal comes on the day it would enter NEWS.TXT.
  ASSERT_EQ(edit(dir, {"--add", "Coming", "--from", "2095-06-10"}, "").exitStatus, 0);
  const std::map<std::string, std::string> before = files(dir);
  RunResult refused = today(dir, "2095-06-10");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.out, "");
  // The first and last lines are compared in full, and the checker's own report between them just
  // for the words that name the error.
  EXPECT_TRUE(
      refused.err.starts_with("kavro-edit: the turn of 2095-06-10 is not made: the "
                              "checker finds that a run would fail with the new "
                              "NEWS.TXT.\n"))
      << refused.err;
  EXPECT_NE(refused.err.find("Input past end of file"), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.err.ends_with("kavro-edit: every file stays as it was.\n"));
  EXPECT_EQ(files(dir), before);

  // A read-only NEWS.PND is found before anything is replaced.
  dir.write("NEWS.TXT", kHoliday);
  // The content is written back unchanged, so "Coming" still waits and the turn has something to
  // move. NEWS.TXT could be replaced by now, yet it must not be, because the item could then not
  // be taken out of NEWS.PND.
  writeReadOnly(dir, "NEWS.PND", dir.read("NEWS.PND"));
  const std::map<std::string, std::string> readOnly = files(dir);
  RunResult kept = today(dir, "2095-06-10");
  EXPECT_EQ(kept.exitStatus, 1);
  EXPECT_EQ(kept.err,
            "kavro-edit: the turn of 2095-06-10 is not made: NEWS.PND is read-only (its owner "
            "may not write it); every file stays as it was.\n");
  EXPECT_EQ(files(dir), readOnly);

  // The last item gone, NEWS.TXT is empty, which a run reads as no news.
  TempDir last;
  // An empty file has no first record to copy the layout from. The item then gets a two-digit
  // year, as the 10-06-95 below shows.
  last.write("NEWS.TXT", "");
  // The first and last day are the same, so the item is in the news for one day: in on 10 June,
  // out on the 11th.
  ASSERT_EQ(
      edit(last, {"--add", "Only", "--from", "2095-06-10", "--until", "2095-06-10"}, "").exitStatus,
      0);
  EXPECT_EQ(today(last, "2095-06-10").exitStatus, 0);
  RunResult emptied = today(last, "2095-06-11");
  EXPECT_EQ(emptied.exitStatus, 0) << emptied.err;
  EXPECT_EQ(emptied.out,
            "kavro-edit: NEWS.TXT -> NEWS.OLD: \"Only\" (10-06-95), shown until 2095-06-10.\n"
            "kavro-edit: the turn of 2095-06-11: 1 item moved; NEWS.TXT holds no items, and a run "
            "makes a bulletin of its heading line alone (the previous file kept as NEWS.BAK).\n");
  EXPECT_EQ(last.read("NEWS.TXT"), "");
  EXPECT_EQ(last.read("NEWS.OLD"), record("10-06-95", "Only"));

  // A folder that is not there is no folder without news.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--today", "--date", "2095-06-11", "nowhere"}, {"--list", "nowhere"}}) {
    RunResult nowhere = edit(last, args);
    EXPECT_EQ(nowhere.exitStatus, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err, "kavro-edit: nowhere is not a folder that exists; nothing " +
                               std::string(args[0] == "--list" ? "listed" : "done") + ".\n");
  }
  // The lock and the new files belong to a folder, so a mistyped name must not bring one into
  // being.
  EXPECT_FALSE(last.exists("nowhere"));
  // Nor is a folder without NEWS.TXT one whose bulletin a run can make.
  TempDir bare;
  EXPECT_EQ(today(bare, "2095-06-11").out,
            "kavro-edit: the turn of 2095-06-11: nothing to move; there is no NEWS.TXT, without "
            "which a run makes no bulletin.\n");
}

// Two kinds of refusal: a command line that makes no sense ends with status 2 and the usage text,
// an item that cannot be written ends with status 1 and the reason. Neither may leave a file
// behind.
TEST(KavroEditToday, WrongCommandLinesAndItemsThatCannotWaitChangeNothing) {
  TempDir dir;
  dir.write("NEWS.TXT", kHoliday);
  dir.write("header.mec", "[cls]\r\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--add", "T", "--from", "2095-06-10", "--until", "2095-06-09"},
           {"--add", "T", "--until", "2095-06-10", "--days", "2"},
           {"--add", "T", "--days", "0"},
           {"--add", "T", "--from", "10-06-2095"},
           {"--add", "T", "--from", "2095-06-10", "header.mec"},
           {"--from", "2095-06-10"},
           {"--today", "--add", "T"},
           {"--today", "--last"},
           {"--today", "--date"},
           {"--json"},
           {"--list", "--no-wait"},
           {"--keep", "0"},
           {"--max-age", "-3"},
           {"--keep", "3", "--list"},
           {"--date", "2095-06-10"},
       }) {
    RunResult run = edit(dir, args, "");
    EXPECT_EQ(run.exitStatus, 2) << args.front() << " " << args.back();
    EXPECT_NE(run.err.find("usage: kavro-edit"), std::string::npos);
  }
  // A body that would end its record early, a character code page 437
  // cannot hold: refused, with nothing written.
  const struct {
    std::string title;
    std::string body;
    std::string said;
  } refused[] = {
      {"T", "one\n/***/ two\n",
       "kavro-edit: line 2 of the item's body begins with \"/***/\", which would end the record "
       "there and make the rest a record of its own; nothing written.\n"},
      {"T", "A dash \u2014 here\n",
       "kavro-edit: the item's body is not written: code page 437 cannot hold these "
       "characters.\n  body line 1, column 8: \"\u2014\" (U+2014) has no code page 437 form; "
       "\"-\" would do\n"},
      {"Caf\u00e9 \u20ac", "",
       "kavro-edit: the title: line 1, column 6: \"\u20ac\" (U+20AC) has no code page 437 form; "
       "\"EUR\" would do; nothing written.\n"},
  };
  for (const auto& item : refused) {
    RunResult run = edit(dir, {"--add", item.title, "--from", "2095-06-10"}, item.body);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, item.said);
  }
  // The list of names shows that no NEWS.PND, NEWS.LIF or NEWS.BAK was begun by any of the runs
  // above.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"NEWS.TXT", "header.mec"}));
  EXPECT_EQ(dir.read("NEWS.TXT"), kHoliday);
}

TEST(KavroEditToday, AtATerminalAWaitingItemsBodyIsTypedInTheEditor) {
  TempDir dir;
  dir.write("NEWS.TXT", kHoliday);
  std::filesystem::create_directory(dir.path() / "tmp");
  // Stands in for an editor: it overwrites the file it is given as its first argument and ends at
  // once.
  writeScript(dir, "editor.sh", "printf 'Typed in the editor.\\n' > \"$1\"");
  RunOptions options;
  options.args = {"--add", "Typed", "--from", "2095-06-10"};
  options.cwd = dir.path();
  // TMPDIR points to a folder of the test's own, so that the check at the end can tell whether the
  // copy given to the editor was removed.
  options.env = {{"VISUAL", (dir.path() / "editor.sh").string()},
                 {"TMPDIR", (dir.path() / "tmp").string()}};
  // The other tests hand the body in on stdin. A pseudo-terminal is needed here so that the
  // program sees a person at the keyboard and opens the editor.
  PtySession pty(kEdit, options);
  EXPECT_EQ(pty.wait(30s), 0) << pty.screenText();
  EXPECT_TRUE(pty.waitForText("\"Typed\" waits in NEWS.PND, shown from 2095-06-10", 5s))
      << pty.screenText();
  EXPECT_EQ(dir.read("NEWS.PND"), record("10-06-2095", "Typed", "Typed in the editor."));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmp"));  // its copy is gone
}

/// A folder whose turn on 2095-06-10 writes three files, each larger than
/// the writes before it, so that a file-size limit stops the turn at each
/// of its installs in turn.
void prepareTurn(const TempDir& dir) {
  dir.write("NEWS.TXT", record("15-05-2095", "Plain", std::string(500, 'p')));
  dir.write("NEWS.OLD", record("01-01-2095", "Old"));
  // On 10 June "Expiring" leaves, "Coming" enters and "Later" goes on waiting. The first has a
  // first day long past, so its --add puts it into NEWS.TXT at once. The long bodies set the
  // sizes: roughly 550 bytes for the new NEWS.TXT, 2050 for the new NEWS.OLD, 2550 for the old
  // NEWS.TXT and 4000 for the new NEWS.PND.
  const struct {
    std::vector<std::string> args;
    std::string body;
  } adds[] = {
      {{"--add", "Expiring", "--from", "2001-01-01", "--until", "2095-06-09", "--date",
        "2095-06-01"},
       std::string(2000, 'x')},
      {{"--add", "Coming", "--from", "2095-06-10"}, ""},
      {{"--add", "Later", "--from", "2095-07-01"}, std::string(4000, 'l')},
  };
  for (const auto& add : adds) {
    const RunResult added = edit(dir, add.args, add.body);
    ASSERT_EQ(added.exitStatus, 0) << added.err;
  }
  // Written last, because adding "Expiring" replaces NEWS.TXT and makes a backup of its own. The
  // known text shows later whether a stopped turn had reached the backup.
  dir.write("NEWS.BAK", "an earlier edit\r\n");
}

/// The folder's files without the new files a kill left beside their
/// targets (NEWS.TXT.ab12CD), which no run ever reads.
std::map<std::string, std::string> withoutLeftovers(std::map<std::string, std::string> entries) {
  std::erase_if(entries, [](const auto& entry) {
    const std::string& name = entry.first;
    // The names in use have 8 characters, so a dot and six more make 15. The length is tested
    // first, which keeps name[8] within the string.
    return name.size() == 15 && name.starts_with("NEWS.") && name[8] == '.';
  });
  return entries;
}

// A whole turn in one folder gives the old and the new state of each file. Further folders
// prepared in the same way are then stopped at a chosen write, compared with a mix of the two
// states, and finished by a second turn.
TEST(KavroEditToday, KilledAtEveryStepEachFileIsOldOrNewAndTheNextTurnFinishes) {
  TempDir reference;
  prepareTurn(reference);
  const std::map<std::string, std::string> before = files(reference);
  RunResult whole = today(reference, "2095-06-10");
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  const std::map<std::string, std::string> after = files(reference);
  // All three files have to change in the turn, or the comparison with old and new content would
  // prove nothing.
  ASSERT_NE(after.at("NEWS.OLD"), before.at("NEWS.OLD"));
  ASSERT_NE(after.at("NEWS.TXT"), before.at("NEWS.TXT"));
  ASSERT_NE(after.at("NEWS.PND"), before.at("NEWS.PND"));
  const auto bytes = [](const std::map<std::string, std::string>& m, const char* name) {
    return static_cast<unsigned long long>(m.at(name).size());
  };
  // The writes of a turn: the new NEWS.TXT, the new NEWS.OLD, NEWS.BAK (the
  // old NEWS.TXT), the new NEWS.PND.
  ASSERT_LT(bytes(after, "NEWS.TXT"), bytes(after, "NEWS.OLD"));
  ASSERT_LT(bytes(after, "NEWS.OLD"), bytes(before, "NEWS.TXT"));
  ASSERT_LT(bytes(before, "NEWS.TXT"), bytes(after, "NEWS.PND"));
  const struct {
    unsigned long long limit;
    std::vector<std::string> installed;
  } stops[] = {
      {bytes(after, "NEWS.TXT") - 1, {}},
      {(bytes(after, "NEWS.OLD") + bytes(before, "NEWS.TXT")) / 2, {"NEWS.OLD"}},
      {(bytes(before, "NEWS.TXT") + bytes(after, "NEWS.PND")) / 2, {"NEWS.OLD", "NEWS.TXT"}},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.limit);
    TempDir dir;
    prepareTurn(dir);
    // Preparing a folder must give the same bytes each time, as the expected files are taken from
    // the reference folder.
    ASSERT_EQ(files(dir), before);
    RunOptions options;
    options.args = {"--today", "--date", "2095-06-10"};
    options.cwd = dir.path();
    // The limit holds for this one turn. The adds before it and the finishing turn after it run
    // without one.
    options.fileSizeLimit = stop.limit;
    RunResult stopped = runProgram(kEdit, options);
    EXPECT_EQ(stopped.exitStatus, 1);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err,
              stop.installed.empty()
                  ? "kavro-edit: the turn of 2095-06-10 is not made: Disk full; every file stays "
                    "as it was.\n"
                  : "kavro-edit: the turn of 2095-06-10 is not finished: Disk full; every file is "
                    "whole, and the next kavro-edit --today finishes it.\n");
    std::map<std::string, std::string> expected = before;
    for (const std::string& name : stop.installed) expected[name] = after.at(name);
    // The backup belongs to the step that replaces NEWS.TXT. When the turn stops before that step,
    // NEWS.BAK still holds the earlier edit.
    if (stop.installed.size() > 1) expected["NEWS.BAK"] = after.at("NEWS.BAK");
    // Compared without removing leftovers first: a turn that fails on a write has to clear away
    // its own unfinished files.
    EXPECT_EQ(files(dir), expected);
    RunResult next = today(dir, "2095-06-10");
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    // NEWS.BAK is part of this comparison. A finishing turn that finds NEWS.TXT already new must
    // not overwrite the backup with it.
    EXPECT_EQ(files(dir), after);
  }
}

// A kill (SIGKILL, which nothing can clean up after) or an ending signal
// (SIGTERM) at a random moment, most of them within the turn's few
// milliseconds.
TEST(KavroEditToday, KilledAtRandomMomentsNothingIsLostOrRepeated) {
  TempDir reference;
  prepareTurn(reference);
  const std::map<std::string, std::string> before = files(reference);
  ASSERT_EQ(today(reference, "2095-06-10").exitStatus, 0);
  const std::map<std::string, std::string> after = files(reference);

  // The fixed seed gives the same delays on each run of the test, though where they catch the
  // program still depends on the machine.
  std::mt19937 random(20951);
  std::uniform_int_distribution<int> micros(0, 12000);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    prepareTurn(dir);
    // The folder is passed as an argument because this child is started directly, without the
    // working directory that edit() sets. argv points into these strings, so args must stay
    // unchanged until the spawn is done.
    std::vector<std::string> args = {kEdit, "--today", "--date", "2095-06-10", dir.path().string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kEdit.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
    const int signal = round % 2 == 0 ? SIGKILL : SIGTERM;
    ::kill(pid, signal);
    // The child is not reaped until the signal is sent. One that has already ended keeps its
    // process number until then, so the signal cannot hit a stranger.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (signal == SIGTERM) {
      // It ends by the signal, or was done before it; either way it leaves
      // no new file beside its target.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0))
          << status;
      // The two sides are equal just when the filter found nothing to remove. SIGKILL rounds skip
      // this check, since a killed process cannot tidy up.
      EXPECT_EQ(withoutLeftovers(files(dir)), files(dir));
    }
    for (const auto& [name, content] : withoutLeftovers(files(dir))) {
      const bool old = before.contains(name) && before.at(name) == content;
      // For a file with a name that neither state knows, at() throws and the test fails, so a
      // stray file is noticed too.
      EXPECT_TRUE(old || after.at(name) == content) << name << " is neither old nor new";
    }
    const RunResult next = today(dir, "2095-06-10");
    ASSERT_EQ(next.exitStatus, 0) << next.err;
    // Leftovers of a SIGKILL may still lie in the folder, so they are filtered out here. If the
    // first turn was already complete, the second must change nothing, not even NEWS.BAK.
    EXPECT_EQ(withoutLeftovers(files(dir)), after);
  }
}

TEST(KavroEditToday, WaitsForARunInTheFolderAndOrNoWaitEndsAtOnce) {
  FaultFolder folder(kDos);
  const TempDir& dir = folder.dir();
  dir.write("NEWS.TXT", kHoliday);
  // Added before the run starts, since the run will hold the folder and the --add would have to
  // wait as well.
  ASSERT_EQ(edit(dir, {"--add", "Coming", "--from", "2095-06-10"}, "").exitStatus, 0);
  // The run's converter holds it at its step until told to go on.
  folder.installScript("ANS2MEC.EXE", "touch '" + (folder.side().path() / "started").string() +
                                          "'\nwhile [ ! -e '" +
                                          (folder.side().path() / "release").string() +
                                          "' ]; do sleep 0.05; done\nexec '" +
                                          (libexecDir() / "ans2mec").string() + "' \"$@\"\n");
  RunResult run;
  // The run cannot end before the release file is written further down, so it needs a thread of
  // its own.
  std::thread running([&] { run = folder.run(); });
  ASSERT_TRUE(folder.side().appears("started", 30s));
  // The messages name the folder with symbolic links resolved, which can differ from the path the
  // test was given.
  const std::string where = std::filesystem::canonical(dir.path()).string();

  RunResult busy = edit(dir, {"--today", "--date", "2095-06-10", "--no-wait"});
  // A status apart from the 1 of a refused turn and the 2 of a wrong command line, so a caller can
  // tell that the folder was merely busy.
  EXPECT_EQ(busy.exitStatus, 75);
  EXPECT_EQ(busy.err,
            "kavro-edit: another program is writing in " + where + "; nothing done (--no-wait).\n");
  EXPECT_EQ(dir.read("NEWS.TXT"), kHoliday);

  RunResult waited;
  std::thread turning([&] { waited = today(dir, "2095-06-10"); });
  // The kernel's own list shows that the turn is really blocked on the folder. A fixed pause could
  // pass before the program had even started.
  EXPECT_TRUE(someoneWaitsFor(dir.path()));
  EXPECT_EQ(dir.read("NEWS.TXT"), kHoliday);  // nothing moves while the run writes
  folder.side().write("release", "");
  // Both threads are joined before run and waited are read, because the threads write these
  // results.
  running.join();
  turning.join();
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_EQ(waited.exitStatus, 0) << waited.err;
  EXPECT_EQ(waited.err,
            "kavro-edit: another program is writing in " + where + "; waiting for it to finish.\n");
  EXPECT_EQ(dir.read("NEWS.TXT"), record("10-06-2095", "Coming") + kHoliday);
}

}  // namespace
}  // namespace kavro::test
