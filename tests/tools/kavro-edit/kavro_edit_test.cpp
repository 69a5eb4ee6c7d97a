// The news editor run for real, with scripted editors: what it installs
// byte for byte, what it refuses and where the operator's copy then stays,
// and the choice at a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

using namespace std::chrono_literals;

const std::string kEdit = (binDir() / "kavro-edit").string();

// Ends each line with CR LF, the last one too, as the news files here are stored. An empty list
// gives an empty string.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

const std::string kNews = crlf({"24-12-26", "Holiday hours", "The board stays up.", "/***/",
                                "18-11-26", "File areas", "/***/"});

/// A folder with the news, a private temporary folder and an editor script.
struct EditFolder {
  TempDir dir;
  // An empty text means no NEWS.TXT at all, not an empty one; the tests for links and for a folder
  // without news need that.
  explicit EditFolder(const std::string& news = kNews) {
    if (!news.empty()) dir.write("NEWS.TXT", news);
    makeFolder(dir, "tmp");
  }
  std::string path(std::string_view name) const { return (dir.path() / name).string(); }

  /// The environment of a run with the script as $VISUAL (and a decoy $EDITOR).
  std::vector<std::pair<std::string, std::optional<std::string>>> env(
      std::string_view editorBody) const {
    // The script is written anew at each call, so a later run in the same folder replaces the
    // earlier editor. The decoy exits with failure: a program that took $EDITOR before $VISUAL
    // would fail its run.
    writeScript(dir, "editor.sh", editorBody);
    return {{"VISUAL", path("editor.sh")}, {"EDITOR", "false"}, {"TMPDIR", path("tmp")}};
  }

  // Runs the program to its end inside the folder, so the editor scripts can use relative names
  // such as NEWS.TXT or started. The optional input becomes its standard input.
  RunResult run(std::string_view editorBody, std::vector<std::string> args = {},
                std::optional<std::string> input = std::nullopt) const {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir.path();
    options.env = env(editorBody);
    options.stdinData = std::move(input);
    return runProgram(kEdit, options);
  }

  // Lists what lies in the private temporary folder. The directory gives no fixed order, so
  // callers compare the count, or take the first name once they know there is one.
  std::vector<std::string> copies() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "tmp")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

/// Where the message says the operator's copy stays.
std::string keptCopy(const std::string& said) {
  std::smatch match;
  // The path is matched up to the end of its line and may hold no white space. Without such a
  // message the result is empty, which the callers' checks on the path or on the copy's text then
  // catch.
  if (!std::regex_search(said, match, std::regex("The edited copy is kept in (\\S+)\n"))) {
    return "";
  }
  return match[1];
}

// Borrows the reader of a temporary folder to read a file that lies elsewhere. That folder stays
// empty and goes away on return.
std::string fileBytes(const std::string& path) {
  TempDir unused;
  return unused.read(path);
}

// Today in local time as day, month and two-digit year, for example 24-12-26: eight characters and
// the closing zero, well within the 16 bytes.
std::string todayLine() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char line[16];
  std::strftime(line, sizeof line, "%d-%m-%y", &local);
  return line;
}

// Runs two edits in a row on the example news. The first checks the bytes, the mode, the backup
// and the leftovers; the second shows that the backup moves on by one step.
TEST(KavroEdit, InstallsTheEditWholeAndKeepsThePreviousFile) {
  EditFolder folder(fileBytes(sourceDir() / "examples/demo/NEWS.TXT"));
  const std::string before = folder.dir.read("NEWS.TXT");
  folder.dir.write("header.mec", "[cls]\r\n");
  ::chmod(folder.path("NEWS.TXT").c_str(), 0640);

  // The editor works on UTF-8 text, so the ß typed here is two bytes in the copy and must become
  // one byte in the installed file.
  RunResult run = folder.run("sed -i '3a Die Straße vor dem Haus ist wieder frei.' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  // The example's long title, cut in its box, is said before the install.
  EXPECT_TRUE(run.out.starts_with("  NEWS.TXT line 22, warning: The title is too long for its box"))
      << run.out;
  EXPECT_TRUE(
      run.out.ends_with("kavro-edit: NEWS.TXT installed; the previous file is kept as NEWS.BAK.\n"))
      << run.out;

  std::string expected = before;
  const std::size_t line4 = expected.find("answer pages");
  expected.insert(line4, "Die Stra\341e vor dem Haus ist wieder frei.\r\n");
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), expected);
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), before);
  struct stat info {};
  ASSERT_EQ(::stat(folder.path("NEWS.TXT").c_str(), &info), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so the new file must match the old
  // mode exactly and not merely in its read and write bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Nothing left beside it, and the private copy is gone.
  EXPECT_EQ(folder.dir.names(),
            (std::vector<std::string>{"NEWS.BAK", "NEWS.TXT", "editor.sh", "header.mec", "tmp"}));
  EXPECT_TRUE(folder.copies().empty());

  // A second edit keeps the first one's result as the .BAK.
  run = folder.run("sed -i 's/Straße/Gasse/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The backup now holds the result of the first edit, not the example: there is one .BAK, and
  // each install overwrites it.
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), expected);
}

TEST(KavroEdit, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  // Made without news, because a NEWS.TXT already there would keep the link from being created.
  // The link's target is relative to the folder that holds the link.
  EditFolder folder("");
  folder.dir.write("board/NEWS.TXT", kNews);
  std::filesystem::create_symlink("board/NEWS.TXT", folder.dir.path() / "NEWS.TXT");
  RunResult run = folder.run("sed -i 's/Holiday/Holy/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Renaming a new file over the path as given would put a plain file in the link's place. The
  // link has to be followed first, and the backup then lies beside the real file, in board.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.dir.path() / "NEWS.TXT"));
  EXPECT_NE(folder.dir.read("board/NEWS.TXT").find("Holy hours"), std::string::npos);
  EXPECT_EQ(folder.dir.read("board/NEWS.BAK"), kNews);
}

TEST(KavroEdit, AFindingOnTheFolderDoesNotStopTheInstall) {
  // The run would fail on the read-only bulletin with or without the edit.
  EditFolder folder;
  // The read-only file is not the one being edited. What it breaks is a later run, so it is
  // reported on standard output and the install still ends with status 0.
  writeReadOnly(folder.dir, "KAVRO.ANS", "old bulletin");
  RunResult run = folder.run("sed -i 's/Holiday/Holy/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("NEWS.TXT, the run fails, with or without this edit: KAVRO.ANS in the "
                         "source's\n      folder is read-only"),
            std::string::npos)
      << run.out;
  EXPECT_NE(folder.dir.read("NEWS.TXT").find("Holy hours"), std::string::npos);
}

TEST(KavroEdit, EveryByteTheEditDidNotTouchComesBack) {
  // All 256 values; the 0x1A after the last record, where it ends nothing.
  std::string body;
  // Builds 255 bytes in rising order, so 0x0A stands without a 0x0D before it and 0x0D without a
  // 0x0A after it. A conversion that treated either one as a full line end would not give these
  // bytes back.
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1A) body += static_cast<char>(b);
  }
  const std::string news = crlf({"24-12-26", "Title"}) + body + "\r\n" + crlf({"/***/"}) + "\x1A";
  EditFolder folder(news);

  // An editor that leaves its copy alone. The program must see that nothing changed and write
  // neither the file nor a backup.
  RunResult unchanged = folder.run("exit 0");
  ASSERT_EQ(unchanged.exitStatus, 0) << unchanged.err;
  EXPECT_EQ(unchanged.out, "kavro-edit: NEWS.TXT: no changes; nothing written.\n");
  EXPECT_FALSE(folder.dir.exists("NEWS.BAK"));

  RunResult run = folder.run("sed -i 's/^Title$/Titel/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  std::string expected = news;
  expected.replace(expected.find("Title"), 5, "Titel");
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), expected);
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), news);
}

TEST(KavroEdit, RefusedEditsLeaveTheFileAndKeepTheCopy) {
  // Each case is an editor script and a regular expression for the message it must bring about.
  // Two cases fail on what a character is, one on the record's form, one on the editor's exit
  // status and one on a change made beside the edit.
  const struct {
    const char* what;
    const char* editor;
    const char* said;  // a regular expression
  } cases[] = {
      {"a character code page 437 lacks", "sed -i '3a Preis 5 €' \"$1\"",
       "NEWS.TXT line 4, column 9: \"€\" \\(U\\+20AC\\) has no code page 437 form"},
      {"a record left open", "sed -i '$d' \"$1\"",
       "NEWS.TXT line 5, the run fails: The record that begins here [\\s\\S]*is not "
       "closed[\\s\\S]*\n"
       "      Remedy: "},
      {"a control byte's glyph typed", "sed -i '3a • Bring a mug' \"$1\"",
       "NEWS.TXT line 4, column 1: \"•\" \\(U\\+2022\\) stands in code page 437 for the\\s+"
       "control byte 0x07, not for a character; \"\\*\" would do"},
      {"an editor that fails", "echo more >> \"$1\"; exit 3",
       "the editor \"\\S+editor.sh\" ended with exit status 3"},
      {"the file changed meanwhile", "sed -i 's/Holiday/Holy/' \"$1\"; echo y >> NEWS.TXT",
       "NEWS.TXT was changed by someone else during the edit"},
  };
  // A fresh folder for each case, so that the counts of copies and names below belong to that case
  // alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditFolder folder;
    RunResult run = folder.run(c.editor);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.said))) << run.err;
    EXPECT_NE(run.err.find("kavro-edit: NEWS.TXT stays as it was."), std::string::npos) << run.err;
    // In that case the script itself appends to NEWS.TXT, so the file rightly differs from the
    // starting text. The program must still make no backup and install nothing over that other
    // change.
    if (std::string_view(c.what) != "the file changed meanwhile") {
      EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
    }
    EXPECT_FALSE(folder.dir.exists("NEWS.BAK"));
    // The copy is where the message says, with the operator's edit in it.
    const std::string copy = keptCopy(run.err);
    // If the message names no copy, the path is empty and its parent cannot equal the temporary
    // folder, so this check also stops the case before an empty path is read.
    ASSERT_EQ(std::filesystem::path(copy).parent_path(), folder.dir.path() / "tmp") << run.err;
    EXPECT_EQ(folder.copies().size(), 1u);
    // The text here is the copy as the editor first gets it: UTF-8 with LF line ends. Being
    // different from it shows that the kept copy holds the operator's work and not a fresh
    // conversion of the file.
    EXPECT_NE(fileBytes(copy), std::string("24-12-26\nHoliday hours\nThe board stays up.\n/***/\n"
                                           "18-11-26\nFile areas\n/***/\n"));
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The copy may hold unpublished text in a shared temporary folder, so its owner alone may read
    // and write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A refusal must also leave no half-made new file beside NEWS.TXT.
    EXPECT_EQ(folder.dir.names(), (std::vector<std::string>{"NEWS.TXT", "editor.sh", "tmp"}));
  }
}

TEST(KavroEdit, AnEditorThatSavesCrLfLineEnds) {
  // Every line ended by U+000D, as such an editor saves the copy.
  const std::string news = crlf({"24-12-26", "Title \x1b[1mbold\x1b[0m", "/***/"});
  EditFolder folder(news);
  // The second expression puts a CR before the LF of each line. The program must take the pair as
  // one line end: were the CR kept as text, each installed line would end in CR CR LF. The escape
  // bytes in the title have to survive the same trip.
  RunResult run = folder.run("sed -i -e 's/Title/Titel/' -e 's/$/\\r/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), crlf({"24-12-26", "Titel \x1b[1mbold\x1b[0m", "/***/"}));
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), news);
}

/// Lines of the text wider than 80 columns (UTF-8 characters counted).
std::vector<std::string> wideLines(const std::string& text) {
  std::vector<std::string> wide;
  std::size_t start = 0;
  while (start < text.size()) {
    // For a last line without a line feed, find gives npos and min turns that into the end of the
    // text, so the line is still measured. With "ab\ncd" the lines run from 0 to 2 and from 3 to
    // 5, and the next start, 6, ends the loop.
    std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (columns > 80) wide.push_back(line);
    start = end + 1;
  }
  return wide;
}

TEST(KavroEdit, WarningsComeBeforeTheInstallAndEveryFindingFitsTheScreen) {
  EditFolder folder;
  RunResult run = folder.run(
      "sed -i 's/^Holiday hours$/Holiday hours of the board over Christmas and the turn of the "
      "year, with all the details/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The whole output is compared, so the order counts: the warning first, then the install. The
  // title has 88 characters, and shortening it by the 38 named in the remedy leaves 50.
  EXPECT_EQ(run.out,
            "  NEWS.TXT line 2, warning: The title is too long for its box: the bulletin\n"
            "      shows \"Holiday hours of the board over Christma...\", 38 characters left\n"
            "      out.\n"
            "      Remedy: Shorten the title by 38 characters.\n"
            "kavro-edit: NEWS.TXT installed; the previous file is kept as NEWS.BAK.\n");
  // A warning does not alter the edit: the title goes into the file at its full length.
  EXPECT_NE(folder.dir.read("NEWS.TXT").find("with all the details\r\n"), std::string::npos);

  // A refusal with long findings: every line of theirs in 80 columns.
  EditFolder refused;
  run = refused.run("sed -i -e '3a Ein — Strich (← siehe oben)' -e '$d' \"$1\"");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("\n      Remedy: "), std::string::npos) << run.err;
  // The line with the path depends on how long the temporary folder's name is, which the program
  // cannot wrap. It is dropped if it is the last wide line; a wide line anywhere else still fails
  // the test.
  std::vector<std::string> wide = wideLines(run.err);
  // Only the last line, which names the copy's path, may be wider.
  if (!wide.empty() && wide.back().starts_with("kavro-edit: NEWS.TXT stays as it was.")) {
    wide.pop_back();
  }
  EXPECT_TRUE(wide.empty()) << run.err;
}

// Shows which part of the call a shell may interpret. The variable may carry options of its own,
// while the copy's path must arrive as one argument, unchanged, however it is spelled.
TEST(KavroEdit, TheEditorVariableIsACommandAndTheFileOnlyItsArgument) {
  EditFolder folder;
  // A temporary folder whose name would do harm as command text.
  const std::string tricky = folder.path("tmp/a b'$(touch pwned)\"`touch pwned`");
  std::filesystem::create_directory(tricky);
  // Logs each argument in brackets on a line of its own, so a path split at its space would show
  // as two. The copy is $2 here because the -n from the variable comes first.
  writeScript(folder.dir, "show-args.sh",
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.log\n"
              "sed -i 's/Holiday/Holy/' \"$2\"");
  RunOptions options;
  options.cwd = folder.dir.path();
  // An empty $VISUAL counts as not set, so the command has to come from $EDITOR.
  options.env = {
      {"VISUAL", ""}, {"EDITOR", folder.path("show-args.sh") + " -n"}, {"TMPDIR", tricky}};
  RunResult run = runProgram(kEdit, options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string args = folder.dir.read("args.log");
  const std::string start = "[-n]\n[" + tricky + "/kavro-edit-";
  // The size check rules out further arguments: after the fixed start come the 6 characters that
  // make the name unique and the 11 of "-NEWS.TXT]" with its line feed.
  EXPECT_TRUE(args.starts_with(start) && args.ends_with("-NEWS.TXT]\n") &&
              args.size() == start.size() + 6 + 11)
      << args;
  EXPECT_FALSE(folder.dir.exists("pwned"));
  EXPECT_NE(folder.dir.read("NEWS.TXT").find("Holy hours"), std::string::npos);
}

// Covers four adds: first in the file, last in the file, into a folder without news, and one that
// is refused. The editor script is "exit 9" throughout, so a status of 0 also proves that a body
// from standard input starts no editor.
TEST(KavroEdit, AddsAnItemInTheFirstRecordsLayout) {
  EditFolder folder(crlf({"24.12.1995", "Old news", "/***/"}));
  // The first record's date line decides the layout: beside 24.12.1995 the date 2026-03-07 is
  // written 07.03.2026. The body mixes CR LF and LF, and both must be installed as CR LF.
  RunResult first = folder.run("exit 9", {"--add", "Öffnungszeiten", "--date", "2026-03-07"},
                               "Montag bis Freitag.\r\nSamstag geschlossen.\n");  // CR LF as well
  ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
  // \231 is octal for 0x99, the Ö of code page 437. The title comes from the command line as UTF-8
  // and passes through the same conversion as edited text.
  const std::string withFirst =
      crlf({"07.03.2026", "\231ffnungszeiten", "Montag bis Freitag.", "Samstag geschlossen.",
            "/***/", "24.12.1995", "Old news", "/***/"});
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), withFirst);

  // Last, dated today, its body from a pipe without a last line end.
  RunResult last = folder.run("exit 9", {"--last", "--add", "Tschüß", "NEWS.TXT"}, "Bis bald.");
  ASSERT_EQ(last.exitStatus, 0) << last.err;
  const std::string today = todayLine();
  // Rebuilds the dotted form with a long year from the short one: 24-12-26 becomes 24.12.2026.
  const std::string todayDotted =
      today.substr(0, 2) + "." + today.substr(3, 2) + ".20" + today.substr(6, 2);
  EXPECT_EQ(folder.dir.read("NEWS.TXT"),
            withFirst + crlf({todayDotted, "Tsch\x81\xE1", "Bis bald.", "/***/"}));
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), withFirst);

  // In a folder without news: a new NEWS.TXT, day first with a short year.
  EditFolder empty("");
  // An empty body is allowed: the closing line follows the title directly. With no file before it
  // there is also nothing to back up, and the message says "made" instead of "installed".
  RunResult made = empty.run("exit 9", {"--add", "First", "--date", "2027-01-02"}, "");
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out, "kavro-edit: NEWS.TXT made.\n");
  EXPECT_EQ(empty.dir.read("NEWS.TXT"), crlf({"02-01-27", "First", "/***/"}));
  EXPECT_FALSE(empty.dir.exists("NEWS.BAK"));

  // A title code page 437 cannot hold: nothing written, the whole file kept.
  RunResult refused = folder.run("exit 9", {"--add", "Preis in €"}, "x\n");
  EXPECT_EQ(refused.exitStatus, 1);
  // Columns are counted in characters from 1: "Preis in " takes nine, so the sign stands in column
  // 10. The line is 2 because the new item would open the file.
  EXPECT_NE(refused.err.find("NEWS.TXT line 2, column 10: \"€\" (U+20AC)"), std::string::npos)
      << refused.err;
  // The backup is still the one from the add before: a refused add must not touch it either.
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), withFirst);
  // The kept copy is the file as it would have been, in UTF-8 with the new record in front, so the
  // operator can mend the title and lose nothing.
  EXPECT_NE(fileBytes(keptCopy(refused.err)).find("Preis in €\nx\n/***/\n07.03.2026\n"),
            std::string::npos);
}

// Keeps the rule that one add makes one record, whatever the body holds and wherever the file's
// data end.
TEST(KavroEdit, AnAddedItemIsOneRecordWhereARunReadsIt) {
  // A body line that would end the record: refused, with its line.
  EditFolder folder;
  RunResult run = folder.run("exit 9", {"--add", "Meeting", "--date", "2026-12-01"},
                             "Agenda:\n/***/\nDecember b.\n");
  EXPECT_EQ(run.exitStatus, 1);
  // The line number counts within the body, not within the file. The refusal comes without a kept
  // copy, since the text is still with whoever piped it in.
  EXPECT_EQ(run.err,
            "kavro-edit: line 2 of the item's body begins with \"/***/\", which would end the "
            "record there and make the rest a record of its own; nothing written.\n");
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
  EXPECT_FALSE(folder.dir.exists("NEWS.BAK"));

  // Last, in a file whose data end with 0x1A: before the mark.
  EditFolder marked(kNews + "\x1A");
  run = marked.run("exit 9", {"--add", "Late", "--date", "2026-12-31", "--last"}, "Body\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Text after the 0x1A would lie beyond the end of the data, so the new record goes in before the
  // mark and the mark stays the last byte.
  EXPECT_EQ(marked.dir.read("NEWS.TXT"),
            kNews + crlf({"31-12-26", "Late", "Body", "/***/"}) + "\x1A");
  EXPECT_EQ(marked.dir.read("NEWS.BAK"), kNews + "\x1A");
}

TEST(KavroEdit, HeaderAndFooterKeepTheirOwnBackups) {
  EditFolder folder;
  folder.dir.write("header.mec", "[cls]\r\n");
  // Appends a line with the shell. Its ß must come out as the single byte 0xE1 and its LF as CR
  // LF, the same as in the news.
  RunResult run = folder.run("echo '[white]Willkommen in der Straße' >> \"$1\"", {"header.mec"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "kavro-edit: header.mec installed; the previous file is kept as HEADER.BAK.\n");
  EXPECT_EQ(folder.dir.read("header.mec"), "[cls]\r\n[white]Willkommen in der Stra\341e\r\n");
  // The backup's name is taken from the edited file's own name, in capitals, so editing the header
  // cannot overwrite the backup of the news.
  EXPECT_EQ(folder.dir.read("HEADER.BAK"), "[cls]\r\n");
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
}

TEST(KavroEdit, RefusesBeforeTheEditorWhatItCouldNotInstall) {
  EditFolder folder;
  writeReadOnly(folder.dir, "footer.mec", "[yellow]\r\n");
  makeFolder(folder.dir, "KAVRO.TXT");
  folder.dir.write("NEWS.BAK", kNews);  // its own backup would have no place
  // A read-only file, a name whose capital form is a folder, a folder that does not exist, and the
  // backup itself. Finding these out after the edit would cost the operator the work put into it.
  for (const char* name : {"footer.mec", "kavro.txt", "missing/NEWS.TXT", "news.bak"}) {
    // The script leaves a file named started in the folder, so the missing file below proves that
    // the editor did not run.
    RunResult run = folder.run("touch started", {name});
    EXPECT_EQ(run.exitStatus, 1) << name;
    EXPECT_NE(run.err.find("kavro-edit: "), std::string::npos) << run.err;
    EXPECT_FALSE(folder.dir.exists("started")) << name;
  }
  EXPECT_EQ(folder.dir.read("footer.mec"), "[yellow]\r\n");
  EXPECT_EQ(folder.dir.read("NEWS.BAK"), kNews);
  EXPECT_TRUE(folder.copies().empty());
}

TEST(KavroEdit, SaysWhatIsWrongWithWhatItNames) {
  // The messages are compared whole, with their line breaks. $TMP stands for the copy's path,
  // which differs from run to run and is filled in after the run.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* editor;
    std::string said;  // $TMP for the private folder
  } cases[] = {
      {"a folder named with a slash",
       {"sub/"},
       "touch started",
       "kavro-edit: sub/ is a folder, not a file; nothing edited.\n"},
      {"a read-only backup",
       {},
       "touch started",
       "kavro-edit: HEADER.BAK is read-only, and the previous file would be kept in it;\n"
       "  nothing edited.\n"},
      {"a missing folder",
       {"gone/NEWS.TXT"},
       "touch started",
       "kavro-edit: gone is not a folder that exists; nothing edited.\n"},
      {"the editor removes its copy",
       {},
       "rm \"$1\"",
       "kavro-edit: the editor removed its copy $TMP; NEWS.TXT stays as it was.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditFolder folder;
    makeFolder(folder.dir, "sub");
    folder.dir.write("NEWS.BAK", "old");  // for the case with header.mec
    std::vector<std::string> args = c.args;
    // The one case that needs more files than the others: a header to edit and a read-only
    // HEADER.BAK, in which the old header would have to be kept.
    if (std::string_view(c.what) == "a read-only backup") {
      folder.dir.write("header.mec", "[cls]\r\n");
      writeReadOnly(folder.dir, "HEADER.BAK", "[old]\r\n");
      args = {"header.mec"};
    }
    RunResult run = folder.run(c.editor, args);
    EXPECT_EQ(run.exitStatus, 1);
    std::string said = c.said;
    if (const std::size_t at = said.find("$TMP"); at != std::string::npos) {
      // The script has removed the copy and the program must not make it again, so its path cannot
      // be read from the folder and is taken from the message.
      ASSERT_EQ(folder.copies().size(), 0u);
      const std::size_t from = run.err.find(folder.path("tmp/kavro-edit-"));
      ASSERT_NE(from, std::string::npos) << run.err;
      // The name after the folder has 26 characters: 11 for "kavro-edit-", 6 that make it unique
      // and 9 for "-NEWS.TXT". The 4 is the length of "$TMP".
      said.replace(at, 4, run.err.substr(from, folder.path("tmp/").size() + 26));
    }
    EXPECT_EQ(run.err, said);
    EXPECT_FALSE(folder.dir.exists("started"));
    EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
    EXPECT_EQ(folder.dir.read("NEWS.BAK"), "old");
  }

  // The private folder that is not there.
  EditFolder folder;
  RunOptions options;
  options.cwd = folder.dir.path();
  options.env = folder.env("touch started");
  // Added after the entry that env() already made for the same variable. The expected message
  // names this folder, so the later entry has to win.
  options.env.emplace_back("TMPDIR", folder.path("none"));
  RunResult run = runProgram(kEdit, options);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "kavro-edit: the private copy cannot be made in " + folder.path("none") +
                         " (TMPDIR): it is not a folder that exists; NEWS.TXT stays as it was.\n");
  EXPECT_FALSE(folder.dir.exists("started"));
}

// The warning is about a line the edit did not touch: the check covers the whole file, and a
// warning alone does not stop the install.
TEST(KavroEdit, TheCheckersWarningsInItsOwnWords) {
  // A Latin-1 letter read as code page 437, quoted as the board shows it.
  EditFolder folder(crlf({"24-12-26", "In the caf\xE9", "/***/"}));
  RunResult run = folder.run("sed -i '2a Open.' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The byte 0xE9 is Θ in code page 437 and é in Latin-1, so the message shows both readings. The
  // remedy writes 0x82, the é of code page 437.
  EXPECT_EQ(run.out,
            "  NEWS.TXT line 2, warning: The byte 0xE9 in a word reads as a Latin-1 letter,\n"
            "      as an editor that saves Latin-1 writes it; the board shows code page 437:\n"
            "      \"cafΘ\", likely meant: \"café\".\n"
            "      Remedy: Write it in code page 437, for example: LC_ALL=C sed -i\n"
            "              's/caf\\xE9/caf\\x82/g' NEWS.TXT\n"
            "kavro-edit: NEWS.TXT installed; the previous file is kept as NEWS.BAK.\n");
  // The suspect byte stays in the file: the program points it out but does not change it by
  // itself.
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), crlf({"24-12-26", "In the caf\xE9", "Open.", "/***/"}));
}

TEST(KavroEdit, TheInstallKeepsTheFilesModeAndRefusesWhatItCouldNotKeep) {
  // The permissions as they are at the install, changed during the edit.
  {
    EditFolder folder;
    ::chmod(folder.path("NEWS.TXT").c_str(), 0644);
    // The mode is 0644 when the edit starts and 0604 when it ends. The installed file must have
    // the later one, so the mode has to be read at the install and not remembered from the start.
    RunResult run = folder.run("sed -i 's/Holiday/Holy/' \"$1\"; chmod 0604 NEWS.TXT");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(folder.path("NEWS.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_NE(folder.dir.read("NEWS.TXT").find("Holy hours"), std::string::npos);
  }
  // The same hard link is met at two moments. Found before the edit, it stops the run before the
  // editor starts; found afterwards, it stops the install and the copy is kept.
  const struct {
    const char* what;
    const char* before;  // shell commands in the folder before the run
    const char* during;  // the editor's, after its edit
    const char* said;
  } cases[] = {
      {"made read-only during the edit", "", "chmod 0444 NEWS.TXT",
       "kavro-edit: during the edit NEWS.TXT was made read-only.\n"},
      {"a hard link made during the edit", "", "ln NEWS.TXT OTHER.TXT",
       "kavro-edit: during the edit NEWS.TXT has 2 names (hard links), which a new file\n"
       "  would part: the others would keep the old text (a symbolic link in their place\n"
       "  keeps them together).\n"},
      {"a hard link before", "ln NEWS.TXT OTHER.TXT", "",
       "kavro-edit: NEWS.TXT has 2 names (hard links), which a new file would part: the\n"
       "  others would keep the old text (a symbolic link in their place keeps them\n"
       "  together); nothing edited.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditFolder folder;
    // The setup runs as a script of its own before the first stat, so the inode noted there is the
    // one the run starts with. An empty command gives a script that does nothing.
    writeScript(folder.dir, "before.sh", c.before);
    ASSERT_EQ(runIn(folder.dir, folder.path("before.sh"), {}).exitStatus, 0);
    struct stat before {};
    ASSERT_EQ(::stat(folder.path("NEWS.TXT").c_str(), &before), 0);
    RunResult run =
        folder.run("sed -i 's/Holiday/Holy/' \"$1\"; touch started; " + std::string(c.during));
    EXPECT_EQ(run.exitStatus, 1);
    // Compares the beginning alone, because the cases refused after the edit go on to say where
    // the copy is kept.
    EXPECT_TRUE(run.err.starts_with(c.said)) << run.err;
    EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
    EXPECT_FALSE(folder.dir.exists("NEWS.BAK"));
    struct stat after {};
    ASSERT_EQ(::stat(folder.path("NEWS.TXT").c_str(), &after), 0);
    // The text could also be equal in a file that was replaced and then put back. The same inode
    // shows that the file was left in place.
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a new one
    if (std::string_view(c.during).empty()) {
      EXPECT_FALSE(folder.dir.exists("started"));  // refused before the editor
      EXPECT_TRUE(folder.copies().empty());
    } else {
      EXPECT_NE(fileBytes(keptCopy(run.err)).find("Holy hours"), std::string::npos) << run.err;
    }
  }
}

TEST(KavroEdit, TheFilesOwnerStaysItsOwner) {
  // Giving a file to another user needs root, so an ordinary test run skips this one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
  constexpr uid_t kOther = 65534;
  // Root edits a file of another user: the new file and the .BAK are theirs.
  EditFolder folder;
  ASSERT_EQ(::chown(folder.path("NEWS.TXT").c_str(), kOther, kOther), 0);
  RunResult run = folder.run("sed -i 's/Holiday/Holy/' \"$1\"");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Both files are checked because the new NEWS.TXT is created by root and would otherwise belong
  // to root, which would shut the real owner out of a later edit.
  for (const char* name : {"NEWS.TXT", "NEWS.BAK"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther) << name;
    EXPECT_EQ(info.st_gid, kOther) << name;
  }

  // Another user who may write root's file cannot keep root as its owner.
  EditFolder shared;
  ::chmod(shared.dir.path().c_str(), 0777);
  ::chmod(shared.path("tmp").c_str(), 0777);
  ::chmod(shared.path("NEWS.TXT").c_str(), 0666);
  RunOptions options;
  options.cwd = shared.dir.path();
  options.env = shared.env("touch started");
  // The folders and the file were opened to everyone above, so the refusal must come from the
  // ownership and not from a missing permission.
  options.runAs = std::make_pair(kOther, static_cast<gid_t>(kOther));
  RunResult refused = runProgram(kEdit, options);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "kavro-edit: NEWS.TXT belongs to another user (uid 0), whom a new file could not\n"
            "  keep as its owner; nothing edited.\n");
  EXPECT_FALSE(shared.dir.exists("started"));
  EXPECT_EQ(shared.dir.read("NEWS.TXT"), kNews);
}

// Wrong calls end with status 2 and the usage text, apart from the status 1 of a refused edit. The
// list has a missing value, a date in the wrong order, a day that does not exist, --last without
// --add, a title of two lines, an add to a file that is not the news, two files and an unknown
// option.
TEST(KavroEdit, UsageErrors) {
  EditFolder folder;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--add"},
                                             {"--add", "T", "--date", "24-12-26"},
                                             {"--add", "T", "--date", "2026-02-30"},
                                             {"--last"},
                                             {"--add", "two\nlines"},
                                             {"--add", "T", "header.mec"},
                                             {"NEWS.TXT", "other"},
                                             {"--frobnicate"}}) {
    // Standard input is empty but given, so a call wrongly accepted as an add would finish and
    // show a wrong status instead of waiting for a body.
    RunResult run = folder.run("touch started", args, "");
    EXPECT_EQ(run.exitStatus, 2) << args.front();
    EXPECT_NE(run.err.find("usage: kavro-edit"), std::string::npos);
  }
  EXPECT_FALSE(folder.dir.exists("started"));
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
}

/// The folder's writer lock, held by the test as another writer would hold it.
struct HeldLock {
  int fd;
  explicit HeldLock(const std::filesystem::path& folder)
      : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  }
  ~HeldLock() { ::close(fd); }
  // A copy would close the same descriptor a second time, so copying is ruled out.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

// Two adds read, change and replace the same file at once. Without a lock from the read to the
// install, the later one would overwrite the earlier item; a hundred rounds give such a clash many
// chances to show.
TEST(KavroEditLock, TwoAddsAtOnceBothInstalled) {
  EditFolder folder;
  std::string expected = kNews;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    RunResult runs[2];
    std::thread writers[2];
    for (int i = 0; i < 2; ++i) {
      // The index is captured by value because the loop goes on while the thread runs. Each thread
      // writes its own element of runs, and both are joined before the results are read.
      writers[i] = std::thread([&, i] {
        runs[i] = folder.run("exit 9",
                             {"--add", "Item " + std::to_string(round) + "-" + std::to_string(i),
                              "--date", "2026-12-24", "--last"},
                             "Body " + std::to_string(round) + "\n");
      });
    }
    for (std::thread& writer : writers) writer.join();
    std::string records[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(runs[i].exitStatus, 0) << runs[i].err;
      // Only standard output is compared in full. Standard error may hold the notice about waiting
      // for the other writer, depending on which of the two came first.
      ASSERT_EQ(runs[i].out,
                "kavro-edit: NEWS.TXT installed; the previous file is kept as NEWS.BAK.\n");
      records[i] = crlf({"24-12-26", "Item " + std::to_string(round) + "-" + std::to_string(i),
                         "Body " + std::to_string(round), "/***/"});
    }
    // Both items after all the earlier ones, in the order the two came.
    const std::string news = folder.dir.read("NEWS.TXT");
    // Either order is right, but both records must be there, whole and after the earlier ones. A
    // lost item or two mixed records match neither form.
    ASSERT_TRUE(news == expected + records[0] + records[1] ||
                news == expected + records[1] + records[0])
        << news.substr(expected.size());
    // The next round starts from the order that really came about.
    expected = news;
  }
  EXPECT_TRUE(folder.copies().empty());
  EXPECT_EQ(folder.dir.names(),
            (std::vector<std::string>{"NEWS.BAK", "NEWS.TXT", "editor.sh", "tmp"}));
}

TEST(KavroEditLock, NoWaitEndsWhileAnotherWriterIsBusy) {
  EditFolder folder;
  // The message names the folder with symbolic links resolved, so the expected path is resolved as
  // well.
  const std::string where = std::filesystem::canonical(folder.dir.path()).string();
  HeldLock other(folder.dir.path());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--no-wait"}, {"--no-wait", "--add", "T"}}) {
    RunResult run = folder.run("touch started", args, "body\n");
    // A status of its own, apart from 1 for a refusal and 2 for wrong usage, so a script can tell
    // a busy folder and try again later.
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_EQ(run.err, "kavro-edit: another program is writing in " + where +
                           "; nothing done (--no-wait).\n");
    EXPECT_FALSE(folder.dir.exists("started"));
  }
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
  EXPECT_TRUE(folder.copies().empty());
}

// The lock is held for the read and again for the install, but not across the edit, which may take
// long. The script waits for the file held before it ends, so the install is sure to meet the
// lock. The background command's output goes to /dev/null, so it does not hold the run's own
// output open.
TEST(KavroEditLock, TheLockIsFreeWhileTheEditorRuns) {
  EditFolder folder;
  const std::string where = std::filesystem::canonical(folder.dir.path()).string();
  // The editor looks at the lock, then takes it itself until told to let
  // go, so that the install finds another writer busy.
  RunResult run = folder.run(
      "if flock -n . true; then echo free > lock.state; fi\n"
      "sed -i 's/Holiday/Holy/' \"$1\"\n"
      "flock . sh -c 'touch held; while [ ! -e release ]; do sleep 0.05; done' "
      "</dev/null >/dev/null 2>&1 &\n"
      "while [ ! -e held ]; do sleep 0.05; done",
      {"--no-wait"});
  // Ends the background loop, which would otherwise keep the lock and bar the second half of the
  // test.
  folder.dir.write("release", "");
  EXPECT_EQ(folder.dir.read("lock.state"), "free\n");
  // Here --no-wait takes effect after the edit, so the message comes together with a kept copy.
  EXPECT_EQ(run.exitStatus, 75);
  EXPECT_NE(run.err.find("kavro-edit: another program is writing in " + where +
                         "; nothing done (--no-wait).\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(folder.dir.read("NEWS.TXT"), kNews);
  const std::string copy = keptCopy(run.err);
  ASSERT_FALSE(copy.empty()) << run.err;
  EXPECT_NE(fileBytes(copy).find("Holy hours"), std::string::npos);

  // Without --no-wait the edit waits for the other writer, then installs.
  std::optional<HeldLock> other(folder.dir.path());
  RunResult waited;
  // Runs in a thread because the program cannot finish until the lock is released further down.
  std::thread edit([&] { waited = folder.run("sed -i 's/Holiday/Holy/' \"$1\"; touch started"); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(folder.dir.exists("started"));  // it reads only under the lock
  other.reset();
  // The result is written by the thread, so it may be read only after the join.
  edit.join();
  EXPECT_EQ(waited.exitStatus, 0) << waited.err;
  // The whole of standard error: the notice about waiting stands once, and nothing follows it when
  // the install succeeds.
  EXPECT_EQ(waited.err,
            "kavro-edit: another program is writing in " + where + "; waiting for it to finish.\n");
  EXPECT_NE(folder.dir.read("NEWS.TXT").find("Holy hours"), std::string::npos);
}

/// In a pseudo-terminal: the editor's first run puts in a character code
/// page 437 lacks, a second run (after "e") mends it.
struct TerminalEdit : EditFolder {
  std::unique_ptr<PtySession> pty;
  RunOptions options;
  explicit TerminalEdit(std::string_view editorBody, std::vector<std::string> args = {},
                        bool startNow = true) {
    options.args = std::move(args);
    options.cwd = dir.path();
    options.env = env(editorBody);
    if (startNow) start();
  }
  /// For a folder set up after the editor's script.
  void start() {
    // A second call does nothing, so a session already running is not replaced.
    if (!pty) pty = std::make_unique<PtySession>(kEdit, options);
  }
};

constexpr std::string_view kTwoRuns =
    "if [ -e second ]; then sed -i 's/日/Tag/' \"$1\"; else touch second; "
    "sed -i '3a Ein 日' \"$1\"; fi";

TEST(KavroEditTerminal, EditAgainThenInstall) {
  TerminalEdit edit(kTwoRuns);
  ASSERT_TRUE(edit.pty->waitForText("What now? e = edit again, s = stop; then Enter:", 30s))
      << edit.pty->screenText();
  // While the question stands nothing has been installed, so there is no backup yet.
  EXPECT_FALSE(edit.dir.exists("NEWS.BAK"));
  edit.pty->sendKeys("e\n");
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  // The second run worked on the copy as the first one left it: the line added then is still
  // there, now with the mended word.
  EXPECT_EQ(edit.dir.read("NEWS.TXT"),
            crlf({"24-12-26", "Holiday hours", "The board stays up.", "Ein Tag", "/***/",
                  "18-11-26", "File areas", "/***/"}));
  EXPECT_EQ(edit.dir.read("NEWS.BAK"), kNews);
  EXPECT_TRUE(edit.copies().empty());
}

TEST(KavroEditTerminal, StopKeepsTheFileAndTheCopy) {
  // An answer, Ctrl-C and the end of input at the question alike.
  for (std::string_view keys : {"s\n", "\x03", "\x04"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(keys)));
    TerminalEdit edit(kTwoRuns);
    ASSERT_TRUE(edit.pty->waitForText("What now?", 30s)) << edit.pty->screenText();
    edit.pty->sendKeys(keys);
    EXPECT_EQ(edit.pty->wait(30s), 1);
    EXPECT_TRUE(edit.pty->waitForText("NEWS.TXT stays as it was. The edited copy is kept in", 5s))
        << edit.pty->screenText();
    EXPECT_EQ(edit.dir.read("NEWS.TXT"), kNews);
    ASSERT_EQ(edit.copies().size(), 1u);
    // The copy still holds the character that could not be installed, so the operator can go on
    // from there.
    EXPECT_NE(edit.dir.read("tmp/" + edit.copies().front()).find("Ein 日\n"), std::string::npos);
    EXPECT_EQ(edit.dir.names(),
              (std::vector<std::string>{"NEWS.TXT", "editor.sh", "second", "tmp"}));
  }
}

TEST(KavroEditTerminal, AReplacementOnlyWhenTheOperatorTakesIt) {
  TerminalEdit edit("sed -i '3a Gedankenstrich — hier' \"$1\"");
  ASSERT_TRUE(edit.pty->waitForText("(U+2014) has no code page 437 form;", 30s))
      << edit.pty->screenText();
  // The choice r appears because the dash has a replacement. In the tests with 日 the same question
  // comes without it.
  ASSERT_TRUE(edit.pty->waitForText(
      "What now? e = edit again, r = take the replacements, s = stop; then Enter:", 5s))
      << edit.pty->screenText();
  // Before the answer the file is unchanged: the dash is not turned into "-" unasked.
  EXPECT_EQ(edit.dir.read("NEWS.TXT"), kNews);
  edit.pty->sendKeys("r\n");
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("NEWS.TXT"),
            crlf({"24-12-26", "Holiday hours", "The board stays up.", "Gedankenstrich - hier",
                  "/***/", "18-11-26", "File areas", "/***/"}));
  EXPECT_EQ(edit.dir.read("NEWS.BAK"), kNews);
}

TEST(KavroEditTerminal, TypedControlGlyphsTakeTheirReplacements) {
  TerminalEdit edit("sed -i '3a • Bring a mug (← see above) ○ x' \"$1\"");
  ASSERT_TRUE(edit.pty->waitForText("\"•\" (U+2022) stands in code page 437", 30s))
      << edit.pty->screenText();
  ASSERT_TRUE(edit.pty->waitForText("r = take the replacements", 5s)) << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("NEWS.TXT"), kNews);
  edit.pty->sendKeys("r\n");
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  // A replacement may be longer than what it replaces: • becomes "*" and ○ becomes "o", but ←
  // becomes the two characters "<-". The plain text around them stays.
  EXPECT_EQ(edit.dir.read("NEWS.TXT"),
            crlf({"24-12-26", "Holiday hours", "The board stays up.",
                  "* Bring a mug (<- see above) o x", "/***/", "18-11-26", "File areas", "/***/"}));
}

TEST(KavroEditTerminal, EmptyLinesAtTheEndAreSaidInTheSameRoundAndReplaced) {
  // Enter pressed at the end of the file, with or without a character to
  // replace: one round says all, and r deletes the lines that hold nothing.
  const struct {
    const char* editor;
    const char* said;
    const char* line;  // the edited line, as installed
  } cases[] = {
      {"sed -i '3a Strich — hier' \"$1\"; printf '\\n \\n' >> \"$1\"",
       "The replacements (r) also delete lines 9-10 after the last \"/***/\" line:",
       "Strich - hier"},
      {"sed -i 's/stays up/stays up!/' \"$1\"; printf '\\n' >> \"$1\"",
       "The replacements (r) also delete line 8 after the last \"/***/\" line: it",
       "The board stays up!."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editor);
    TerminalEdit edit(c.editor);
    ASSERT_TRUE(edit.pty->waitForText(c.said, 30s)) << edit.pty->screenText();
    EXPECT_NE(edit.pty->screenText().find("Input past end of file"), std::string::npos)
        << edit.pty->screenText();
    ASSERT_TRUE(edit.pty->waitForText("r = take the replacements", 5s)) << edit.pty->screenText();
    edit.pty->sendKeys("r\n");
    EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
    EXPECT_EQ(edit.dir.read("NEWS.TXT"),
              std::string_view(c.line) == "Strich - hier"
                  ? crlf({"24-12-26", "Holiday hours", "The board stays up.", c.line, "/***/",
                          "18-11-26", "File areas", "/***/"})
                  : crlf({"24-12-26", "Holiday hours", c.line, "/***/", "18-11-26", "File areas",
                          "/***/"}));
  }
}

TEST(KavroEditTerminal, AnAddedBodyEndsWithItsLastLineOfText) {
  // With no body piped in, --add opens the editor for it, and the script overwrites what the
  // editor is given. The lines after the text are empty or hold spaces; they must be dropped
  // without a question, since the session is to end with 0 and no key is sent.
  TerminalEdit edit("printf 'Vom Terminal.\\n\\n  \\n\\n' > \"$1\"",
                    {"--add", "Neu", "--date", "2026-12-31"});
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("NEWS.TXT"), crlf({"31-12-26", "Neu", "Vom Terminal.", "/***/"}) + kNews);
}

TEST(KavroEditTerminal, AStatementFileGoesInOnceTheFoldersCompilerTakesIt) {
  // A compiler that takes everything but one word, which the checker lets
  // pass; the first edit puts it in, the second (after "e") takes it out.
  TerminalEdit edit(
      "if [ -e second ]; then sed -i 's/Willkommen/Hallo/' \"$1\"; else touch second; "
      "sed -i '1a Willkommen' \"$1\"; fi",
      {"header.mec"}, false);
  // Header, converter and compiler have to be in place before the program starts, hence the late
  // start() below.
  edit.dir.write("header.mec", "[cls]\r\n");
  std::filesystem::copy_file(libexecDir() / "ans2mec", edit.dir.path() / "ANS2MEC.EXE");
  writeScript(edit.dir, "MECCA.EXE",
              "if grep -q Willkommen KAVRO.MEC; then echo 'Undefined symbol: Willkommen'; "
              "echo '*** 1 errors in compile ***'; exit 0; fi\n"
              "cp KAVRO.MEC KAVRO.BBS; echo 'Done!'");
  edit.start();
  ASSERT_TRUE(edit.pty->waitForText("kavro-edit: header.mec is not installed: the folder's", 30s))
      << edit.pty->screenText();
  ASSERT_TRUE(edit.pty->waitForText("What now? e = edit again, s = stop; then Enter:", 30s))
      << edit.pty->screenText();
  EXPECT_NE(edit.pty->screenText().find("Undefined symbol: Willkommen"), std::string::npos)
      << edit.pty->screenText();
  // The compiler has to judge the new text before the install: at the question the old header is
  // still in place.
  EXPECT_EQ(edit.dir.read("header.mec"), "[cls]\r\n");
  edit.pty->sendKeys("e\n");
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("header.mec"), "[cls]\r\nHallo\r\n");
  // The backup is the header from before the session. The rejected first version was never
  // installed and so must not show up here.
  EXPECT_EQ(edit.dir.read("HEADER.BAK"), "[cls]\r\n");
}

TEST(KavroEditTerminal, AddTakesTheBodyFromTheEditor) {
  // The simple case: the editor's text becomes the body, while title and date come from the
  // options. The item opens the file in the short date layout of its first record.
  TerminalEdit edit("printf 'Vom Terminal.\\n' > \"$1\"", {"--add", "Neu", "--date", "2026-12-31"});
  EXPECT_EQ(edit.pty->wait(30s), 0) << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("NEWS.TXT"), crlf({"31-12-26", "Neu", "Vom Terminal.", "/***/"}) + kNews);
}

TEST(KavroEditSignals, ASignalEndsTheEditorFirstAndKeepsTheOperatorsCopy) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The editor saves its work, then waits as an editor does.
    TerminalEdit edit("sed -i 's/Holiday/Holy/' \"$1\"; echo $$ > editor.pid; exec sleep 60");
    // The file marks the moment when the edit is saved. A signal sent earlier could find a copy
    // without the operator's change.
    ASSERT_TRUE(edit.dir.appears("editor.pid", 30s));
    std::string pid;
    // The shell creates the file before it writes the number, so an early read may be empty. The
    // line feed shows that the number is complete; the wait ends after 500 tries of 10 ms, about 5
    // seconds.
    for (int i = 0; i < 500 && !pid.ends_with('\n'); ++i) {
      pid = edit.dir.read("editor.pid");
      if (!pid.ends_with('\n')) std::this_thread::sleep_for(10ms);
    }
    ::kill(edit.pty->programPid(), signal);
    edit.pty->wait(30s);
    // The program has to tidy up and then end by the same signal, not by an ordinary exit, so that
    // its caller sees what ended it.
    ASSERT_TRUE(WIFSIGNALED(edit.pty->waitStatus()));
    EXPECT_EQ(WTERMSIG(edit.pty->waitStatus()), signal);
    // The editor itself is gone, not only the shell that started it.
    errno = 0;
    // Signal 0 delivers nothing and just asks whether the process exists. Because of exec, the
    // noted number is that of sleep itself. ESRCH also means that the process was waited for,
    // since a zombie would still be found.
    EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    ASSERT_EQ(edit.copies().size(), 1u);
    const std::string copy = edit.path("tmp/" + edit.copies().front());
    EXPECT_TRUE(
        edit.pty->waitForText("kavro-edit: NEWS.TXT stays as it was. The edited copy is kept", 5s))
        << edit.pty->screenText();
    EXPECT_NE(edit.pty->screenText().find(edit.copies().front()), std::string::npos);
    EXPECT_NE(fileBytes(copy).find("Holy hours"), std::string::npos);
    EXPECT_EQ(edit.dir.read("NEWS.TXT"), kNews);
    // The terminal is checked above for the message; the folder must show no trace of an install,
    // neither a backup nor a new file.
    EXPECT_EQ(edit.dir.names(),
              (std::vector<std::string>{"NEWS.TXT", "editor.pid", "editor.sh", "tmp"}));
  }
}

TEST(KavroEditSignals, ASignalDuringTheInstallLeavesNoNewFile) {
  // The install waits for another writer with its new file beside
  // NEWS.TXT; a SIGTERM then removes that file.
  TerminalEdit edit(
      "sed -i 's/Holiday/Holy/' \"$1\"\n"
      "flock . sh -c 'touch held; while [ ! -e release ]; do sleep 0.05; done' "
      "</dev/null >/dev/null 2>&1 &\n"
      "while [ ! -e held ]; do sleep 0.05; done");
  // This notice appears once the install has met the lock, so the signal below strikes during the
  // install and not during the edit.
  ASSERT_TRUE(edit.pty->waitForText("kavro-edit: another program is writing in", 30s))
      << edit.pty->screenText();
  bool beside = false;
  // The dot after the name keeps NEWS.TXT itself from counting; what is looked for is the new
  // file, which has a longer name.
  for (const std::string& name : edit.dir.names()) beside = beside || name.starts_with("NEWS.TXT.");
  EXPECT_TRUE(beside);
  ::kill(edit.pty->programPid(), SIGTERM);
  edit.pty->wait(30s);
  // Lets the background command end. It runs on after the program is gone and would otherwise loop
  // for ever.
  edit.dir.write("release", "");
  ASSERT_TRUE(WIFSIGNALED(edit.pty->waitStatus()));
  EXPECT_EQ(WTERMSIG(edit.pty->waitStatus()), SIGTERM);
  EXPECT_TRUE(
      edit.pty->waitForText("kavro-edit: NEWS.TXT stays as it was. The edited copy is kept", 5s))
      << edit.pty->screenText();
  EXPECT_EQ(edit.dir.read("NEWS.TXT"), kNews);
  // The names held and release belong to the test. The new file seen before the signal must be
  // gone, and no backup may have been made.
  EXPECT_EQ(edit.dir.names(),
            (std::vector<std::string>{"NEWS.TXT", "editor.sh", "held", "release", "tmp"}));
  ASSERT_EQ(edit.copies().size(), 1u);
  EXPECT_NE(edit.dir.read("tmp/" + edit.copies().front()).find("Holy hours"), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
