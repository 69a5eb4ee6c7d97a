// The news checker, run for real: what it says of a source, and that it
// predicts exactly the runs' news-phase failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_fixture.h"

namespace kavro::test {
namespace {

// Runs the built kavro-check on many news sources and holds its report against what kavrodos
// really does with the same folder. The tables give sources with fragments of the expected report;
// small parsers pull the predicted message, the remedies and their commands back out of the text.
// One group of tests carries out the remedies literally and checks again. Another runs checker and
// kavrodos on the same sources, in parallel, and wants equal failure messages. The check comes
// before the run each time, as a run writes into the folder and would change what the checker
// sees.
const std::string kChecker = (binDir() / "kavro-check").string();
// The beginning of the usage text, compared as a prefix: on standard error after wrong arguments,
// on standard output for --help.
const std::string kUsageLine =
    "usage: kavro-check [--fix [--replace] [--from utf-8|cp437] [--no-wait]]\n"
    "                   [--compile [--os2]] [FILE]\n";

// Ends every line with CR LF, the last one too: {"a", "b"} gives "a\r\nb\r\n". A case that needs
// an open last line or another line end adds those bytes outside the call.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Builds the oversized record. 2,100 lines of 32,000 bytes are 67,200,000 bytes of text, just over
// the 67,108,864 of 64 MiB, and the lines stay under the limit of 32,766 bytes, so the cap on the
// record is the only rule broken. The reserve counts two more bytes a line for CR LF.
std::string manyLines(std::size_t count, const std::string& line) {
  std::string text;
  text.reserve(count * (line.size() + 2));
  for (std::size_t i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

const std::string kGood = crlf({"24-12-26", "Holiday hours", "The board stays up.", "", "/***/",
                                "18-11-26", "File areas", "/***/ end of news"});

/// The message after `fails with "` in the checker's result line, or nullopt
/// when it says the news phase succeeds.
std::optional<std::string> predictedFailure(const RunResult& check) {
  // Cuts the message out between the marker and the next quotation mark, so a message may not hold
  // one itself. No marker counts as a prediction of success, hence also a report that lacks the
  // result line.
  const std::string marker = "Result: the news phase of a run fails with \"";
  auto at = check.out.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  return check.out.substr(at, check.out.find('"', at) - at);
}

/// The report's message when the run ended in its news phase (the source
/// files numbered 0201 and 0202), else nullopt.
std::optional<std::string> newsPhaseFailure(const RunResult& run) {
  // Takes the last such marker in the output, reads the four characters after it as the source
  // file's number, and returns the text before the marker on the same line. A run that failed in a
  // later step carries another number and gives nullopt, so it is not mistaken for a news-phase
  // failure.
  const std::string marker = " in module KAVRODOS at address ";
  auto at = run.out.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string file = run.out.substr(at + marker.size(), 4);
  if (file != "0201" && file != "0202") return std::nullopt;
  auto start = run.out.rfind('\n', at);
  // A message on the very first line has no newline before it and starts at 0.
  start = start == std::string::npos ? 0 : start + 1;
  return run.out.substr(start, at - start);
}

// A source to be written as NEWS.TXT and what the checker must make of it. The status is 1 where
// the report predicts a failing run and 0 where it has only warnings or nothing to say.
struct Case {
  const char* name;
  std::string source;
  int exitStatus;
  std::vector<std::string> says;  ///< lines or parts of lines of the report
};

// The table serves two tests: one looks at the wording, the other runs kavrodos on the same
// sources. A row added here therefore also has to agree with the real run, not just with its own
// fragments.
const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      {"good source",
       kGood,
       0,
       {"NEWS.TXT: 2 records in 8 lines.", "     1     1  December 24.     2  Holiday hours",
        "     2     6  November 18.     0  File areas", "No problems found.",
        "Result: the news phase of a run succeeds; KAVRO.ANS gets 2 records."}},
      {"LF line ends throughout",
       "24-12-26\nHoliday hours\n/***/\n",
       1,
       {"NEWS.TXT: 0 records in 1 line.", "NEWS.TXT, warning: The file has LF line ends only",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one remedy, cut at the margin
        "Remedy: Convert the line ends to CR LF, for example: sed -i -e 's/\\r*$/\\r/' -e '$a\\' "
        "NEWS.TXT",
        "NEWS.TXT line 1, the run fails: Read as one line",
        "Result: the news phase of a run fails with \"Input past end of file\"."}},
      {"a record appended with LF line ends merges into the next",
       crlf({"24-12-26", "First", "/***/"}) + "18-12-26\nLost\nbody\n/***/\n" +
           crlf({"03-11-26", "Third", "/***/"}),
       0,
       {"     2     4  December 18.     0  Third",
        "NEWS.TXT line 4, warning: This line holds 4 LF line ends without CR, so what an "
        "editor shows as 5 lines is read as one: \"18-12-26\u25D9Lost\u25D9body\u25D9/***/"
        "\u25D903-11-26\"."}},
      {"a record appended with LF line ends at the end of the file",
       crlf({"24-12-26", "First", "/***/"}) + "18-12-26\nLost\nbody\n/***/\n",
       1,
       {"NEWS.TXT line 4, warning: This line holds 4 LF line ends without CR, so what an "
        "editor shows as 4 lines is read as one: \"18-12-26\u25D9Lost\u25D9body\u25D9/***/"
        "\u25D9\".\n",
        // The item is all on that line: no word of deleting it.
        "NEWS.TXT line 4, the run fails: The record that begins here after the last \"/***/\" "
        "line (line 3) is not closed",
        "-e '$a\\' NEWS.TXT. That splits line 4 at the LF bytes into the lines an editor shows"}},
      {"only the last line ended by LF",
       crlf({"24-12-26", "First"}) + "/***/\n",
       0,
       {"NEWS.TXT line 3, warning: The file's last line ends with LF, not CR LF: the run reads "
        "the LF as part of the line: \"/***/\u25D9\".\n"}},
      {"record not closed",
       crlf({"24-12-26", "Title", "body"}),
       1,
       {"NEWS.TXT line 1, the run fails: The record that begins here is not closed: the data "
        "end at line 3",
        "Result: the news phase of a run fails with \"Input past end of file\"."}},
      {"an empty line after the last terminator",
       kGood + "\r\n",
       1,
       {"NEWS.TXT line 9, the run fails: After the last \"/***/\" line (line 8) comes an "
        "empty line",
        "Remedy: Delete line 9: the file should end right after its last \"/***/\" line (they "
        "hold nothing); or mend the folder's files at once: kavro-check --fix\n"}},
      {"a line of spaces after the last terminator",
       kGood + "  \r\n",
       1,
       {"Remedy: Delete line 9: the file should end right after its last \"/***/\" line.\n"}},
      {"text after the last terminator",
       kGood + crlf({"PS", "more"}),
       1,
       {"NEWS.TXT line 9, the run fails: The record that begins here after the last \"/***/\" "
        "line (line 8) is not closed: the data end at line 10"}},
      {"a 0x1A byte inside a record",
       crlf({"24-12-26", "Title"}) + "bo\x1A"
                                     "dy\r\n/***/\r\n",
       1,
       {"NEWS.TXT line 3, warning: A 0x1A byte (the end-of-data mark) after this line ends the "
        "data: the 11 bytes after it are never read.",
        "the data end (a 0x1A byte ends the data early) at line 3"}},
      {"a 0x1A byte after the last record is fine", kGood + "\x1A", 0, {"No problems found."}},
      {"dates the box cannot show",
       crlf({"2026-12-20", "A", "/***/", "5-12-26", "B", "/***/", "24-13-26", "C", "/***/", "1/2/3",
             "D", "/***/"}),
       0,
       {"     1     1   20.     0  A",
        "NEWS.TXT line 1, warning: The date line \"2026-12-20\" is a year-first date",
        "Remedy: Write it day first: 20-12-26",
        "NEWS.TXT line 4, warning: The date line \"5-12-26\" has a one-digit day",
        "Remedy: Write the day and the month with two digits each: 05-12-26",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message, cut at the margin
        "NEWS.TXT line 7, warning: The date line \"24-13-26\" has no month 01-12 in characters "
        "4-5 (\"13\"), so the box shows no month name: \" 24.\".",
        "Remedy: Write the day and the month with two digits each: 01/02/3"}},
      {"a month code keeps the month before",
       crlf({"24-12-26", "A", "/***/", "25-1-26", "B", "/***/"}),
       0,
       {"     2     4  December 25.     0  B", "Remedy: Write the month with two digits: 25-01-26",
        "so the box shows the month name of the record before, December: \"December 25.\""}},
      {"UTF-8 text and a byte-order mark",
       "\xEF\xBB\xBF" + crlf({"24-12-26", "Caf\xC3\xA9", "/***/"}),
       0,
       {"     1     1   \u2229\u2557.     0  Caf\u251C\u2310",
        "NEWS.TXT line 1, warning: The file begins with a byte-order mark",
        "NEWS.TXT line 2, warning: This line looks like UTF-8 text",
        "Remedy: Convert the file: iconv -f UTF-8 -t CP437 NEWS.TXT > NEWS.TXT.437 && mv "
        "NEWS.TXT.437 NEWS.TXT"}},
      {"UTF-8 that code page 437 cannot hold",
       crlf({"24-12-26", "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC", "/***/"}),
       0,
       {"Remedy: Code page 437 has no \"\u2014\" or \"\u20AC\": write this line without, then "
        "convert the file: iconv"}},
      {"Latin-1 letters in words",
       crlf({"24-12-26",
             "Caf\xE9 \xC9"
             "cole Stra\xE1"
             "e \xCD\xCD\xCD",
             "/***/"}),
       0,
       {"NEWS.TXT line 2, warning: The byte 0xE9 in a word reads as a Latin-1 letter, as an "
        "editor that saves Latin-1 writes it; the board shows code page 437: \"Caf\u0398\", "
        "likely meant: \"Caf\u00E9\".",
        "Remedy: Write it in code page 437, for example: LC_ALL=C sed -i 's/Caf\\xE9/Caf\\x82/g' "
        "NEWS.TXT"}},
      {"a title that is cut",
       crlf({"15-09-26", "Annual meeting of all sysops of the northern region and the islands",
             "/***/"}),
       0,
       {"     1     1  September 15.     0  Annual meeting of all sysops of the northern regi"
        "  [cut: 18 characters left out]"}},
      {"a cut title that keeps more than five trailing spaces",
       crlf({"15-09-26",
             "Annual meeting of all sysops of the northern region and the islands          ",
             "/***/"}),
       1,
       {"NEWS.TXT line 2, the run fails: This title is too long for the box",
        "Result: the news phase of a run fails with \"Illegal function call\"."}},
      {"a line longer than 32,766 bytes",
       crlf({"24-12-26", "Title", std::string(32767, 'x'), "/***/"}),
       1,
       {"NEWS.TXT line 3, the run fails: This line is longer than 32,766 bytes",
        "Result: the news phase of a run fails with \"Illegal function call\"."}},
      {"a line of exactly 32,766 bytes",
       crlf({"24-12-26", "Title", std::string(32766, 'x'), "/***/"}),
       0,
       {"     1     1  December 24.     1  Title"}},
      {"a record past the 64 MiB cap",
       crlf({"24-12-26", "Title"}) + manyLines(2100, std::string(32000, 'x')) + crlf({"/***/"}),
       1,
       {"NEWS.TXT line 1, the run fails: The record that begins here holds more than 64 MiB of "
        "text before its \"/***/\" line.",
        "Result: the news phase of a run fails with \"Out of string space\"."}},
      {"NUL bytes",
       crlf({"24-12-26", std::string("Ti\0tle", 6), "/***/"}),
       0,
       {"     1     1  December 24.     0  Title",
        "NEWS.TXT, warning: The file holds 1 0x00 byte, which the reader drops."}},
      {"control bytes and escape sequences are shown, not sent",
       crlf({"24-12-26",
             "\x1B]0;owned\x07\x1B[2J\x9B"
             "31m",
             "\x1B[1;33mbody", "/***/"}),
       0,
       {"     1     1  December 24.     1  \u2190]0;owned\u2022\u2190[2J\u00A231m"}},
      {"no records",
       "",
       0,
       {"NEWS.TXT: 0 records in 0 lines.",
        "Result: the news phase of a run succeeds; KAVRO.ANS gets 0 records."}},
  };
  return table;
}

// Each source is checked in a folder of its own, without the tools or a real run. The fragments
// may stand anywhere in the report; their order is not tested.
TEST(KavroCheck, SaysWhatTheRunMakesOfTheSource) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("NEWS.TXT", c.source);
    RunResult check = runIn(dir, kChecker, {});
    EXPECT_EQ(check.exitStatus, c.exitStatus) << check.out;
    for (const std::string& part : c.says) {
      EXPECT_NE(check.out.find(part), std::string::npos) << part << "\n--- in:\n" << check.out;
    }
    // Nothing of the source reaches the terminal as a control byte.
    for (char byte : check.out) {
      // The cast is needed where char is signed: the report's UTF-8 bytes from 0x80 up would be
      // negative there and fail the test against 0x20. Newline is the one control byte allowed, so
      // even a tab in the report would fail.
      EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F))
          << static_cast<int>(static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(check.err, "");
    // The plain check must be read-only: no new file may appear beside the source.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"NEWS.TXT"});
  }
}

// The statement files are found whatever the case of their names and reported as spelt on disk.
// All their faults here are warnings, so the status stays 0.
TEST(KavroCheck, ChecksTheStatementFilesBesideTheSource) {
  TempDir dir;
  dir.write("news/news.txt", kGood);
  dir.write("news/Header.Mec", "[cls]\n[yellow]News\r\n[enter]");
  // The 0x1A ends the data after the first line; what follows it is not counted, so one statement
  // line remains.
  dir.write("news/FOOTER.MEC", "[enter]\r\n\x1A[white]left out\r\n");
  RunResult check = runIn(dir, kChecker, {"news/news.txt"});
  EXPECT_EQ(check.exitStatus, 0) << check.out;
  for (const std::string part : {
           "news/Header.Mec: 2 statement lines.",
           "news/FOOTER.MEC: 1 statement line.",
           "news/Header.Mec line 1, warning: This line holds LF line ends (the run reads a line "
           "only up to CR), so KAVRO.MEC gets mixed line ends",
           "news/Header.Mec line 2, warning: The last line has no line end",
           "news/FOOTER.MEC line 1, warning: A 0x1A byte (the end-of-data mark) after this line "
           "ends the data",
           "Result: the news phase of a run succeeds; KAVRO.ANS gets 2 records.",
       }) {
    EXPECT_NE(check.out.find(part), std::string::npos) << part << "\n--- in:\n" << check.out;
  }
}

// Separates two kinds of failure by status and stream: a source that is not there is a finding,
// with status 1 and a report on standard output, while wrong arguments give status 2, the usage
// text on standard error and no report.
TEST(KavroCheck, MissingSourceAndUsageErrors) {
  TempDir dir;
  RunResult missing = runIn(dir, kChecker, {});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.out,
            "NEWS.TXT: not found.\n\nResult: no news source; a run stops at its file check and "
            "writes no bulletin.\n");
  dir.write("news.txt", kGood);
  // After "--" the next argument is a file name; here it names the source in lower case.
  EXPECT_EQ(runIn(dir, kChecker, {"--", "news.txt"}).exitStatus, 0);
  // A folder on the way that is missing or a file: no source, not a rights matter.
  for (const char* name : {"lf/NEWS.TXT", "news.txt/NEWS.TXT"}) {
    RunResult noFolder = runIn(dir, kChecker, {name});
    EXPECT_EQ(noFolder.exitStatus, 1);
    EXPECT_EQ(noFolder.out.rfind(std::string(name) + ": not found.\n", 0), 0u) << noFolder.out;
  }
  // Too many files, an unknown short option, an empty file name and an unknown long option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "b"}, {"-x"}, {""}, {"--all"}}) {
    RunResult usage = runIn(dir, kChecker, args);
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind(kUsageLine, 0), 0u) << usage.err;
  }
  RunResult help = runIn(dir, kChecker, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind(kUsageLine, 0), 0u);
}

/// Each problem line of a report with the remedy under it.
std::vector<std::pair<std::string, std::string>> remedies(const std::string& report) {
  // Walks the report line by line and remembers the latest indented line, so that a remedy can be
  // paired with the problem above it. Record lines are indented too and are remembered for a
  // moment, but the problem line that follows replaces them before its remedy comes.
  std::vector<std::pair<std::string, std::string>> found;
  std::string problem;
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find('\n', at);
    std::string line = report.substr(at, end - at);
    // A last line without a newline moves the position to the end of the report, which finishes
    // the loop.
    at = end == std::string::npos ? report.size() : end + 1;
    // This test has to come first, as a remedy line also begins with two spaces and would
    // otherwise be kept as a problem. The prefix is 14 characters long, six spaces and "Remedy: ",
    // which is what substr(14) cuts off.
    if (line.rfind("      Remedy: ", 0) == 0) {
      found.emplace_back(problem, line.substr(14));
    } else if (line.rfind("  ", 0) == 0) {
      problem = line;
    }
  }
  return found;
}

/// The command a remedy gives, up to the end of its sentence.
std::optional<std::string> commandIn(const std::string& remedy) {
  // Looks for a known command word straight after a colon and a space and takes the earliest one.
  // If there is none, the remedy is an instruction in words, and the caller passes it to
  // editAsSaid instead. A remedy that uses a new program needs its word in the list.
  std::size_t start = std::string::npos;
  for (const char* word : {"sed ", "LC_ALL=C sed ", "printf ", "iconv ", "rm ", "chmod "}) {
    std::size_t at = remedy.find(std::string(": ") + word);
    // The 2 steps over the colon and the space, so the command starts with its own first word.
    // "LC_ALL=C sed " needs an entry of its own because its "sed" does not follow the colon
    // directly.
    if (at != std::string::npos) start = std::min(start, at + 2);
  }
  if (start == std::string::npos) return std::nullopt;
  std::string command = remedy.substr(start);
  for (const char* stop : {"; ", ". "}) command = command.substr(0, command.find(stop));
  // A remedy that ends with the command leaves its closing full stop on it, which the shell would
  // take as part of the file name.
  if (command.ends_with('.')) command.pop_back();
  return command;
}

// The remedies that are edits, not commands: the date a remedy gives in
// place of the one its problem quotes, and a terminator after the line named.
void editAsSaid(const TempDir& dir, const std::string& problem, const std::string& remedy) {
  // Does by hand what the remedy says in words, using only the report's two lines and the file.
  // Three kinds are known: a corrected date, lines to delete at the end, and a terminator to add.
  // Any other wording fails the test at the last branch, so a new kind of remedy has to be taught
  // here.
  std::string news = dir.read("NEWS.TXT");
  const std::string dateMark = "The date line \"";
  if (auto at = problem.find(dateMark); at != std::string::npos) {
    at += dateMark.size();
    // With its CR LF the old date matches only at the end of a line, so a longer line that merely
    // begins with the same characters is left alone.
    const std::string old = problem.substr(at, problem.find('"', at) - at) + "\r\n";
    // The new date is whatever follows the last colon and space: "Write it day first: 20-12-26"
    // gives "20-12-26".
    const std::string written = remedy.substr(remedy.rfind(": ") + 2) + "\r\n";
    const auto where = news.find(old);
    ASSERT_NE(where, std::string::npos) << old;
    news.replace(where, old.size(), written);
  } else if (remedy.starts_with("Delete line")) {
    // The lines named are the file's last.
    const long first = std::stol(remedy.substr(remedy.find(' ', 7) + 1));
    std::size_t at = 0;
    for (long line = 1; line < first; ++line) at = news.find("\r\n", at) + 2;
    news.resize(at);
  } else {
    // A failed ASSERT leaves only this helper, before the file is written back; the calling test
    // goes on with the next remedy.
    ASSERT_NE(remedy.find("End the record with a line that begins with \"/***/\", after line"),
              std::string::npos)
        << remedy;
    news += "/***/\r\n";  // the named line is the last
  }
  dir.write("NEWS.TXT", news);
}

// The starting files and those whose bytes are compared at the end. A file that matters only to
// the checker, such as the tool without execute permission, can be left out of afterwards.
struct RemedyCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> afterwards;  ///< files byte for byte
};

// Takes the checker at its word: all remedies of the first report are carried out in the order
// given, each on what the earlier ones left, and a second check must find nothing. The byte
// comparison then shows that the remedies mended the text and did not just silence the checker.
TEST(KavroCheck, EachRemedyFollowedLiterallyLeavesAFolderTheCheckerPasses) {
  const std::string record = crlf({"24-12-26", "Title", "/***/"});
  const std::vector<RemedyCase> table{
      {"LF line ends and UTF-8",
       {{"NEWS.TXT", "24-12-26\nCaf\xC3\xA9\n/***/\n"}},
       {{"NEWS.TXT", "24-12-26\r\nCaf\x82\r\n/***/\r\n"}}},
      {"an item added with cat >>",
       {{"NEWS.TXT", record + "18-12-26\nAdded\nIts text\n/***/\n"}},
       {{"NEWS.TXT", record + crlf({"18-12-26", "Added", "Its text", "/***/"})}}},
      {"a Latin-1 letter",
       {{"NEWS.TXT", crlf({"24-12-26", "Caf\xE9 open", "/***/"})}},
       {{"NEWS.TXT", crlf({"24-12-26", "Caf\x82 open", "/***/"})}}},
      {"a byte-order mark, a NUL and a 0x1A",
       {{"NEWS.TXT",
         "\xEF\xBB\xBF" + crlf({"24-12-26", std::string("Ti\0tle", 6), "bo\x1A", "/***/"})}},
       {{"NEWS.TXT", crlf({"24-12-26", "Title", "bo", "/***/"})}}},
      {"dates",
       {{"NEWS.TXT", crlf({"1/2/3", "A", "/***/", "5-12-26", "B", "/***/", "24-1-26", "C", "/***/",
                           "2026-12-20", "D", "/***/"})}},
       {{"NEWS.TXT", crlf({"01/02/3", "A", "/***/", "05-12-26", "B", "/***/", "24-01-26", "C",
                           "/***/", "20-12-26", "D", "/***/"})}}},
      {"a record not closed",
       {{"NEWS.TXT", crlf({"24-12-26", "Title", "body"})}},
       {{"NEWS.TXT", crlf({"24-12-26", "Title", "body", "/***/"})}}},
      {"a header with LF line ends and an open last line",
       {{"NEWS.TXT", record}, {"header.mec", "[cls]\n[white]x"}},
       {{"header.mec", "[cls]\r\n[white]x\r\n"}}},
      {"a header whose last line has no end",
       {{"NEWS.TXT", record}, {"header.mec", "[cls]\r\n[white]x"}},
       {{"header.mec", "[cls]\r\n[white]x\r\n"}}},
      {"a header whose last line ends with CR alone",
       {{"NEWS.TXT", record}, {"header.mec", "[cls]\r\n[white]x\r"}},
       {{"header.mec", "[cls]\r\n[white]x\r\n"}}},
      {"a footer in UTF-8 with LF line ends",
       {{"NEWS.TXT", record}, {"footer.mec", "[white]Caf\xC3\xA9\n[enter]\n"}},
       {{"footer.mec", "[white]Caf\x82\r\n[enter]\r\n"}}},
      {"empty lines after the last terminator, as an editor leaves them",
       {{"NEWS.TXT", record + "\r\n\r\n"}},
       {{"NEWS.TXT", record}}},
      {"a tool file that cannot be run", {{"NEWS.TXT", record}, {"Mecca.Exe", "#!/bin/sh\n"}}, {}},
      {"files left by a stopped run",
       {{"NEWS.TXT", record},
        {"header.mec", "[cls]\r\n"},
        {"KAVRO.TMP", "News\r\n"},
        {"header.tmp", "[cls]\r\nNe"}},
       {{"header.mec", "[cls]\r\n"}}},
  };
  for (const RemedyCase& c : table) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    RunResult before = runIn(dir, kChecker, {});
    // Collected once, before anything is changed. The line numbers in the remedies belong to the
    // folder as the first check saw it.
    const auto told = remedies(before.out);
    // Without a remedy the case would pass through the loop without testing anything.
    ASSERT_FALSE(told.empty()) << before.out;
    for (const auto& [problem, remedy] : told) {
      SCOPED_TRACE(remedy);
      // Commands go to a real shell in the case's folder, so their quoting and escapes are tested
      // as printed.
      if (std::optional<std::string> command = commandIn(remedy)) {
        RunResult done = runIn(dir, "/bin/sh", {"-c", *command});
        ASSERT_EQ(done.exitStatus, 0) << done.err;
      } else {
        editAsSaid(dir, problem, remedy);
      }
    }
    RunResult after = runIn(dir, kChecker, {});
    EXPECT_EQ(after.exitStatus, 0) << before.out << "\n--- then:\n" << after.out;
    EXPECT_NE(after.out.find("\nNo problems found.\n"), std::string::npos) << after.out;
    for (const auto& [name, bytes] : c.afterwards) EXPECT_EQ(dir.read(name), bytes) << name;

    // The other way a remedy offers, alone, comes to the same.
    const std::string other = "; or mend the folder's files at once: ";
    auto offered = std::find_if(told.begin(), told.end(), [&](const auto& problemAndRemedy) {
      return problemAndRemedy.second.find(other) != std::string::npos;
    });
    // Many remedies have no second way to offer; the rest of the loop body is for those that do.
    if (offered == told.end()) continue;
    // The alternative has to do the whole job alone, so it starts from the original files in a new
    // folder, not from the one just mended.
    TempDir again;
    for (const auto& [name, bytes] : c.files) again.write(name, bytes);
    // This offer stands at the end of its remedy, so everything after the marker is the command
    // and nothing has to be trimmed.
    const std::string command = offered->second.substr(offered->second.find(other) + other.size());
    const std::string path = binDir().string() + ":" + std::getenv("PATH");
    EXPECT_EQ(runIn(again, "/bin/sh", {"-c", command}, {{"PATH", path}}).exitStatus, 0) << command;
    for (const auto& [name, bytes] : c.afterwards) EXPECT_EQ(again.read(name), bytes) << name;
  }
}

/// The message after `the run ends with "` in the checker's later-step line.
std::optional<std::string> predictedLaterFailure(const RunResult& check) {
  // Reads the line about the steps after the news phase. nullopt means that the checker expects
  // those steps to go through, and the test compares it with the real run in that case too.
  const std::string marker = "After it the run ends with \"";
  auto at = check.out.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  return check.out.substr(at, check.out.find('"', at) - at);
}

// The news source is good in all these folders, so whatever stops the run comes after the news
// phase: the splice, the converter or the compiler. The checker's forecast must equal the message
// of a real kavrodos run in the same folder, including the folders with warnings only, where
// neither names a failure.
TEST(KavroCheck, PredictsTheLaterStepsThatTheFolderStops) {
  struct Folder {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> says;
  };
  const std::vector<Folder> folders{
      {"a compiler file without execute permission, in lower case",
       {{"mecca.exe", ""}},
       {"  mecca.exe, the run fails: The tool file is there but cannot be run (this user may not "
        "execute it), so the interpreter passes it by, and a run of kavrodos ends at its "
        "compiler run with \"File not found\".",
        "Remedy: Make it executable if it is a program for this system: chmod u+x mecca.exe"}},
      {"a converted bulletin left by a stopped splice, with a header.mec",
       {{"header.mec", "[cls]\r\n"}, {"KAVRO.TMP", "News\r\n"}, {"HEADER.TMP", "[cls]\r\nNe"}},
       {"  KAVRO.TMP, the run fails: Left by a run that was stopped while it spliced header.mec: "
        "it holds that run's converted bulletin (its KAVRO.MEC, renamed), without the header. "
        "Every run ends at the splice with \"File already exists\" while it is there.",
        "Delete it and run again: rm KAVRO.TMP\n",
        "  HEADER.TMP, warning: Left by a run that was stopped while it spliced header.mec: it "
        "holds the copy of header.mec, perhaps with part of the converted bulletin after it."}},
      {"the header's copy left alone, without a header.mec now",
       {{"header.tmp", "[cls]\r\nNews\r\n"}, {"kavro.tmp", "News\r\n"}},
       {"  kavro.tmp, warning: Left by a run",
        "Once there is a header.mec, every run ends at the splice"}},
      {"a misspelt colour in the footer, which the compiler fails on",
       {{"footer.mec", "[lightgren]Hello\r\n"}},
       {"  footer.mec line 1, the run fails: `lightgren' (column 2) is no statement or colour",
        "Did you mean `lightgreen' or `lightgrey'?"}},
      {"a bracket the header leaves open, which takes in the bulletin",
       {{"header.mec", "[cls\r\n"}},
       {"  header.mec line 1, the run fails: The bracket that begins here (column 1) has no "
        "\"]\" in this file: the compiler reads on into the bulletin after the header"}},
      {"the whole splice left in the header's copy",
       {{"header.mec", "[cls]\r\n"}, {"HEADER.TMP", "[cls]\r\nNews\r\n"}},
       {"it holds the copy of header.mec with the whole converted bulletin after it, but without "
        "\"[yellow enter]\" and the footer. The next run's copy replaces it."}},
  };
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    dir.write("NEWS.TXT", kGood);
    for (const auto& [name, bytes] : f.files) dir.write(name, bytes);
    // The real compiler goes in unless the case brings its own mecca.exe; the first folder has an
    // empty one that cannot be run, and a working copy beside it would hide the fault.
    if (!dir.exists("mecca.exe"))
      std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
    std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
    // The check has to see the folder first: the run replaces or uses up files such as HEADER.TMP
    // that the fragments speak of.
    RunResult check = runIn(dir, kChecker, {});
    for (const std::string& part : f.says) {
      EXPECT_NE(check.out.find(part), std::string::npos) << part << "\n--- in:\n" << check.out;
    }
    RunResult run =
        runIn(dir, (binDir() / "kavrodos").string(), {}, {{"COMSPEC", helperProgram("kavrocmd")}});
    std::optional<std::string> ended;
    if (auto at = run.out.rfind(" in module KAVRODOS at address "); at != std::string::npos) {
      // If the message is on the first line, rfind gives npos, and adding 1 wraps it to 0, the
      // start of the output.
      const auto start = run.out.rfind('\n', at) + 1;
      ended = run.out.substr(start, at - start);
    }
    // Two optionals are equal when both are empty or both hold the same text, so a false alarm
    // fails here as well as a missed failure.
    EXPECT_EQ(predictedLaterFailure(check), ended) << run.out;
    EXPECT_EQ(check.exitStatus, ended ? 1 : 0);
  }
}

// Goes through a full run, then one that stops at the compiler, and looks at the checker's view
// after each. The first must leave no warning; the second leaves a new KAVRO.ANS beside an old
// KAVRO.BBS, which is what the warning reports.
TEST(KavroCheck, SaysWhenTheLastRunEndedBeforeTheCompilerFinished) {
  const std::string kOutOfStep =
      "  KAVRO.ANS, warning: KAVRO.ANS is newer than KAVRO.BBS: the last run ended before the "
      "compiler finished (see MECCA.LOG); callers still get the earlier bulletin.\n";
  TempDir dir;
  dir.write("NEWS.TXT", kGood);
  std::filesystem::copy_file(libexecDir() / "ans2mec", dir.path() / "ANS2MEC.EXE");
  std::filesystem::copy_file(libexecDir() / "mecca", dir.path() / "MECCA.EXE");
  const std::string kavrodos = (binDir() / "kavrodos").string();
  const std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"COMSPEC", helperProgram("kavrocmd")}};
  ASSERT_EQ(runIn(dir, kavrodos, {}, env).exitStatus, 0);
  RunResult check = runIn(dir, kChecker, {});
  EXPECT_EQ(check.out.find("is newer than"), std::string::npos) << check.out;

  // The next run ends at the compiler, which writes nothing.
  const std::string earlier = dir.read("KAVRO.BBS");
  std::filesystem::remove(dir.path() / "MECCA.EXE");
  writeScript(dir, "MECCA.EXE", "echo 'broken' >&2");
  RunResult run = runIn(dir, kavrodos, {}, env);
  ASSERT_EQ(run.exitStatus, 255) << run.out;
  // Proves the premise of the warning: callers really do still get the earlier bulletin.
  EXPECT_EQ(dir.read("KAVRO.BBS"), earlier);
  check = runIn(dir, kChecker, {});
  EXPECT_NE(check.out.find(kOutOfStep), std::string::npos) << check.out;
  EXPECT_EQ(check.exitStatus, 0);  // the next run may well succeed
}

// An item that kavro-edit gave a life span and that was then changed by hand
// no longer matches its line: said, as a warning, and said no more once the
// change is undone.
TEST(KavroCheck, SaysWhenAnItemNoLongerMatchesItsLifeSpan) {
  TempDir dir;
  dir.write("NEWS.TXT", kGood);
  RunOptions add;
  // The item's text arrives on standard input. The date given with --date lies between --from and
  // --until, so the item goes into NEWS.TXT at once, where the replacement below finds it.
  add.args = {"--add",   "Modem pool", "--from", "2001-01-01",
              "--until", "2095-12-31", "--date", "2026-12-21"};
  add.cwd = dir.path();
  add.stdinData = "Two new lines.\n";
  ASSERT_EQ(runProgram(binDir() / "kavro-edit", add).exitStatus, 0);
  const std::string added = dir.read("NEWS.TXT");
  RunResult check = runIn(dir, kChecker, {});
  EXPECT_EQ(check.out.find("NEWS.LIF"), std::string::npos) << check.out;

  std::string changed = added;
  // The 14 is the length of "Two new lines." with its full stop; a change to that text has to
  // change the number too.
  changed.replace(changed.find("Two new lines."), 14, "Three new lines.");
  dir.write("NEWS.TXT", changed);
  check = runIn(dir, kChecker, {});
  EXPECT_NE(check.out.find("  NEWS.LIF, warning: line "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(": the item \"Modem pool\" is in none of NEWS.TXT, NEWS.PND and "
                           "NEWS.OLD as written (changed by hand?)"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.exitStatus, 0);  // no run reads the life file

  // Bringing back the exact bytes is enough to end the warning, so the match depends on the item's
  // text and not on the file having been rewritten.
  dir.write("NEWS.TXT", added);
  check = runIn(dir, kChecker, {});
  EXPECT_EQ(check.out.find("NEWS.LIF"), std::string::npos) << check.out;
}

// Sources made from pieces that the line rules and the box treat specially.
std::vector<std::string> generatedSources() {
  // Puts 60 sources together from pieces that sit on the edges of the rules: dates with and
  // without a month name, titles that are cut, bodies that nearly look like a terminator, and
  // mixed line ends. No expected result is stored; the real run supplies it.
  const std::vector<std::string> dates{"24-12-26", "2026-12-20", "5-12-26", "24-13-26", "", "07"};
  const std::vector<std::string> titles{
      "Short",
      "",
      "/***/",
      "\x1B[1mBold\x1B[0m",
      "Annual meeting of all sysops of the northern region and the islands",
      "Annual meeting of all sysops of the northern region and the islands        "};
  // The b is written as \x62 because a plain b would be read as one more digit of the hex escape
  // before it.
  const std::vector<std::string> bodies{"text",      "", "/***", " /***/",
                                        "a\x1A\x62",  // a, 0x1A, b
                                        "\xC3\xA9"};
  // Repeated entries set the weights: CR LF comes up three times in five, CR and LF once each.
  // With equal odds most sources would break down at their first lines and test little beyond
  // that.
  const std::vector<std::string> ends{"\r\n", "\r\n", "\r\n", "\r", "\n"};
  const std::vector<std::string> terminators{"/***/", "/***/ end", "/***/", "/**"};
  // The fixed seed repeats the same sources in every run of one build, so a number such as
  // "generated 12" can be looked into again. Another compiler or library may draw differently,
  // since neither the order of the picks within one expression nor the distribution's method is
  // fixed by the language.
  std::mt19937 random(20261221);
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::vector<std::string> sources;
  for (int n = 0; n < 60; ++n) {
    std::string source;
    const int records = std::uniform_int_distribution<int>(1, 4)(random);
    for (int r = 0; r < records; ++r) {
      source += pick(dates) + pick(ends) + pick(titles) + pick(ends);
      const int lines = std::uniform_int_distribution<int>(0, 3)(random);
      for (int l = 0; l < lines; ++l) source += pick(bodies) + pick(ends);
      source += pick(terminators) + pick(ends);
    }
    // The three endings can add up: source 0 gets all of them, source 35 the first two. An empty
    // line after the last terminator makes a run fail, while a 0x1A there does no harm.
    if (n % 7 == 0) source += "\r\n";
    if (n % 5 == 0) source += "\r\n\n";  // as an editor leaves a file after Enter
    if (n % 11 == 0) source += "\x1A";
    sources.push_back(std::move(source));
  }
  return sources;
}

// One source's forecast beside what the run did. The statuses start at -1, which neither program
// is expected to return, so a slot that was not filled in fails the comparison.
struct Comparison {
  std::string name;
  std::optional<std::string> predicted;
  int checkStatus = -1;
  std::optional<std::string> actual;
  int runStatus = -1;
  std::string runOut;
};

// An interpreter in the tools' place: it writes the file each tool is to
// write, since a run counts a tool only by its file.
const std::string& toolsInterpreter() {
  // Static, so the folder with the script lasts as long as the test program, and declared before
  // path because the lambda writes into it.
  static const TempDir dir;
  // Built once, at the first call. The script looks at its first argument for the tool's name and
  // writes the file that tool would have made.
  static const std::string path = [] {
    dir.write("COMMAND.COM",
              "#!/bin/sh\ncase \"$1\" in\n  *ans2mec*) echo converted > KAVRO.MEC ;;\n"
              "  *mecca*) echo compiled > KAVRO.BBS ;;\nesac\n");
    ::chmod((dir.path() / "COMMAND.COM").c_str(), 0755);
    return (dir.path() / "COMMAND.COM").string();
  }();
  return path;
}

// The runs pause for over a second each without a terminal, so they go side by side.
// With fixFirst, the source as kavro-check --fix leaves it.
void compareAll(std::vector<Comparison>& comparisons, const std::vector<std::string>& sources,
                const std::vector<bool>& fixFirst) {
  // Hands out the work: each index goes to exactly one thread, so every thread writes to a slot of
  // its own and needs no lock. The caller must have sized comparisons to match sources, as it may
  // not grow while the threads run.
  std::atomic<std::size_t> next{0};
  // Fetched before the threads start, so the script is complete when the first run needs it.
  const std::string& interpreter = toolsInterpreter();
  auto work = [&] {
    // i gets its value in the condition itself. Once the sources are used up, each thread draws
    // one number too many and stops.
    for (std::size_t i; (i = next++) < sources.size();) {
      TempDir dir;
      dir.write("NEWS.TXT", sources[i]);
      // Empty scripts are enough here: the tools only have to be present, as the interpreter
      // writes their results.
      writeScript(dir, "ANS2MEC.EXE", "");
      writeScript(dir, "MECCA.EXE", "");
      // The outcome is not looked at. A source that --fix refuses stays as it was and is still a
      // fair comparison of check and run.
      if (fixFirst[i]) runIn(dir, kChecker, {"--fix"});
      RunResult check = runIn(dir, kChecker, {});
      RunResult run = runIn(dir, (binDir() / "kavrodos").string(), {}, {{"COMSPEC", interpreter}});
      Comparison& c = comparisons[i];
      c.predicted = predictedFailure(check);
      c.checkStatus = check.exitStatus;
      c.actual = newsPhaseFailure(run);
      c.runStatus = run.exitStatus;
      c.runOut = run.out;
    }
  };
  std::vector<std::thread> workers;
  // Twelve at a time: the runs mostly wait, so more threads than processors still save time.
  for (int w = 0; w < 12; ++w) workers.emplace_back(work);
  // All threads are done before the function returns, so the caller can read the results without a
  // lock.
  for (std::thread& worker : workers) worker.join();
}

// Lines up the corpus files, the table's cases, the generated sources and some of those after
// --fix, runs checker and kavrodos on each, and compares. sources, names and fixFirst are parallel
// lists: each addition must go to all three, or names and flags shift against the sources.
TEST(KavroCheck, PredictsEveryNewsPhaseFailureOfTheRun) {
  std::vector<std::string> sources;
  std::vector<std::string> names;
  const std::filesystem::path corpus = sourceDir() / "fuzz" / "corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    // Opened in binary so that line ends, NUL and 0x1A bytes reach the test as they are in the
    // file.
    std::ifstream in(entry.path(), std::ios::binary);
    sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    names.push_back("corpus " + entry.path().filename().string());
  }
  // Stops the test if the corpus folder is empty or nearly so, since the loops would otherwise
  // pass with little compared.
  ASSERT_GT(sources.size(), 20u);
  for (const Case& c : cases()) {
    sources.push_back(c.source);
    names.emplace_back(c.name);
  }
  std::vector<bool> fixFirst(sources.size(), false);
  std::vector<std::string> generated = generatedSources();
  for (std::size_t i = 0; i < generated.size(); ++i) {
    sources.push_back(generated[i]);
    names.push_back("generated " + std::to_string(i));
    fixFirst.push_back(false);
  }
  // What the check predicts after --fix holds too.
  for (std::size_t i = 0; i < generated.size(); i += 3) {
    // Every third generated source comes a second time, 20 of the 60, with its flag set so that
    // --fix goes over it before check and run.
    sources.push_back(generated[i]);
    names.push_back("generated " + std::to_string(i) + " after --fix");
    fixFirst.push_back(true);
  }

  std::vector<Comparison> comparisons(sources.size());
  compareAll(comparisons, sources, fixFirst);
  int failing = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Comparison& c = comparisons[i];
    SCOPED_TRACE(names[i]);
    // Both the fact of a failure and its message must agree. A failure outside the news phase
    // gives nullopt as the actual value and shows up in the status check below.
    EXPECT_EQ(c.predicted, c.actual) << c.runOut;
    EXPECT_EQ(c.checkStatus, c.predicted ? 1 : 0);
    EXPECT_EQ(c.runStatus, c.actual ? 255 : 0) << c.runOut;
    if (c.actual) ++failing;
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(failing, 20);
  EXPECT_GT(static_cast<int>(sources.size()) - failing, 20);
}

// Here the source is good and the output file is the obstacle: kavro.ans is there in lower case
// and read-only, and the run wants to write KAVRO.ANS. The checker has to foresee the same message
// that the run then gives.
TEST(KavroCheck, PredictsAReadOnlyBulletinAsTheRunMeetsIt) {
  TempDir dir;
  dir.write("NEWS.TXT", kGood);
  writeScript(dir, "ANS2MEC.EXE", "");
  writeScript(dir, "MECCA.EXE", "");
  writeReadOnly(dir, "kavro.ans", "old");
  RunResult check = runIn(dir, kChecker, {});
  // /bin/true as interpreter starts no tool, which does not matter: the run is expected to end
  // before it gets to one.
  RunResult run = runIn(dir, (binDir() / "kavrodos").string(), {}, {{"COMSPEC", "/bin/true"}});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.out.find("KAVRO.ANS in this folder is read-only"), std::string::npos)
      << check.out;
  EXPECT_EQ(predictedFailure(check), std::optional<std::string>("Path/File access error"));
  // Compared with the run's own message as well, so the text expected above cannot drift away from
  // what kavrodos says.
  EXPECT_EQ(newsPhaseFailure(run), predictedFailure(check)) << run.out;
}

}  // namespace
}  // namespace kavro::test
