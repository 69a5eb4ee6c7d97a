/*
 * Predicts how a run would fare with one news source by passing the file through the program's own
 * channel and record reader and wording what goes wrong. A trial open comes first, then a byte
 * scan, a look at KAVRO.ANS, a pass over the lines and a pass over the records. The order matters:
 * the first failure noted becomes the run's, and the record pass explains its failures with the
 * facts the byte scan and line pass left behind. Problems gather in a FileCheck, which is sorted
 * by line at the end. A second entry point repeats just the record pass to hand out the summaries.
 */
#include "checks/news_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <vector>

#include "checks/byte_scan.h"
#include "checks/findings.h"
#include "common/visible_text.h"
#include "files/text_channel.h"
#include "news/news_reader.h"
#include "news/title_box.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::check {
namespace {

// Each pass opens the source on this same channel, so a pass closes it before the next one begins.
constexpr int kChannel = 1;

/// What reading line by line shows, before the records are read.
struct LineFacts {
  // Counts the lines read without failure, so a line that cannot be read is number lines + 1.
  long lines = 0;
  long lastTextLine = 0;      ///< the last line that is not empty or blanks
  long lastFilledLine = 0;    ///< the last line that is not empty
  long tooLongLine = 0;       ///< the line readLine refused, if any
  long lastLineFeedLine = 0;  ///< the last line that holds an LF
};

using RecordRow = std::function<void(const RecordSummary&)>;

// Checks one file once, through either run or listRecords. The record being read lives in the news
// reader, not here, so both reset it when they are through with the records.
class NewsChecker {
 public:
  /// With a row, only the records are read, and each is handed to it.
  explicit NewsChecker(FileCheck& check, const RecordRow* row = nullptr)
      : check_(check), findings_(check), row_(row) {}

  // Leaves its result in check_: found is false for a missing source, otherwise problems, counts
  // and perhaps a failure are filled in. readLines must come before readRecords, because the
  // wording of a record failure rests on lines_ and bytes_.
  void run() {
    // Lookup errors other than the two for a missing path, such as a folder that may not be
    // searched, go on to the trial open below, which words them as a failure.
    host::Lookup found = host::lookUp(check_.name);
    // A folder of that name does not count either: the run's file check stops.
    // A missing folder on the way is a missing source too, not a rights matter.
    if (!found.file && (found.error == 0 || found.error == ENOENT || found.error == ENOTDIR)) {
      // No problem is recorded for a missing source; the caller must look at found before it reads
      // anything into an empty problem list.
      check_.found = false;
      return;
    }
    // Named as the folder spells it, so that the remedies work as written.
    check_.name = found.file ? found.file->path : check_.name;
    // Replaces the view made with an empty path, now that the name is settled. This must precede
    // the passes below, whose remedies ask it for the outlook; building it does not yet look at
    // the file.
    fix_ = FixView(check_.name, {.newsSource = true});
    try {
      openInput(check_.name, kChannel);
    } catch (const RunFailure& failure) {
      closeAllQuietly();
      findings_.fail(failure.failure, 0, "The file cannot be opened for reading.",
                     "Make it readable to the user that runs the programs.");
      // The run would end at this point, so neither KAVRO.ANS nor the contents are looked at.
      return;
    }
    closeAll();
    // Must precede readLines, which takes the counts of CR, LF and 0x00 and the place of the end
    // mark from here.
    bytes_ = scanBytes(check_.name);
    // Comes before the reading passes because Findings::fail keeps the first failure as the run's,
    // and the run opens the bulletin before it reads a record.
    checkListFile();
    readLines();
    readRecords();
    closeAllQuietly();
    resetNewsRecord();
  }

  void listRecords() {
    // The line count comes from the first check, since readLines is not run here. bytes_ and the
    // other line facts stay at their defaults, so problems worded in this mode lack them; the
    // caller drops those problems.
    lines_.lines = check_.lines;
    readRecords();
    closeAllQuietly();
    resetNewsRecord();
  }

 private:
  std::string file() const { return fileWord(check_.name); }

  std::string convertLineEnds() const { return check::convertLineEnds(check_.name); }
  // Not const, unlike its neighbour: orFix may have to take the outlook of fix_ on first use.
  std::string mendLineEnds() { return convertLineEnds() + orFix(check_.name, fix_); }

  // KAVRO.ANS is opened for output right after the source.
  void checkListFile() {
    // Empty when the name has no folder part. The bulletin's name is appended without a separator,
    // so the folder part has to bring its own.
    const std::string folder = folderPartOf(check_.name);
    host::Lookup list = host::lookUp(folder + "kavro.ans");
    const std::string where = folder.empty() ? "this folder" : "the source's folder";
    // At most one case is reported, from the general to the particular: folder not searchable,
    // file read-only, file not writable by this user, name taken by something else, and last, no
    // file and no right to create one.
    if (list.error != 0) {
      findings_.fail(host::failureForErrno(host::Operation::LookUp, list.error), 0,
                     "The folder of the bulletin KAVRO.ANS cannot be searched.",
                     "Run in a folder you may read and write.");
    } else if (list.file && list.file->readOnly) {
      findings_.fail(Failure::PathFileAccessError, 0,
                     "KAVRO.ANS in " + where + " is read-only, so the run cannot replace it.",
                     "Give its owner write permission: chmod u+w " + fileWord(list.file->path));
    } else if (list.file && ::access(list.file->path.c_str(), W_OK) != 0) {
      findings_.fail(host::failureForErrno(host::Operation::Open, errno), 0,
                     "KAVRO.ANS in " + where + " cannot be written by this user.",
                     "Run as a user that may write it.");
    } else if (!list.file && list.occupied) {
      findings_.fail(
          Failure::PathFileAccessError, 0,
          "A folder or device named KAVRO.ANS in " + where + " takes the bulletin's name.",
          "Move it out of the way.");
    } else if (!list.file && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
      // Creating a file takes both write and search permission on the folder, hence the two flags.
      // An empty folder part stands for the current folder, which access needs spelled as ".".
      findings_.fail(host::failureForErrno(host::Operation::Open, errno), 0,
                     "The bulletin KAVRO.ANS cannot be created in " + where + ".",
                     "Run in a folder this user may write.");
    }
  }

  // Reads the source by the channel's idea of a line, gathers lines_ and warns about bytes an
  // editor would hide. It records warnings and no failure; a failure met here is left to
  // readRecords.
  void readLines() {
    // True for "a\nb\n", with no CR and two LF. A file with neither byte is a single line too, but
    // there is no line end in it to mend.
    lineFeedsOnly_ = bytes_.carriageReturns == 0 && bytes_.lineFeeds > 0;
    const bool lineFeedsOnly = lineFeedsOnly_;
    if (lineFeedsOnly) {
      findings_.warn("lf-file", 0,
                     "The file has LF line ends only (as a Linux editor writes them). The "
                     "reader ends a line only at CR, so it reads the whole file as one line.",
                     mendLineEnds());
    }
    if (bytes_.nulBytes > 0) {
      findings_.warn(
          "nul", 0,
          "The file holds " + plural(bytes_.nulBytes, "0x00 byte") + ", which the reader drops.",
          "Remove them, for example: sed -i 's/\\x0//g' " + file());
    }
    std::string line;
    try {
      openInput(check_.name, kChannel);
      while (!atEnd(kChannel)) {
        try {
          readLineInto(kChannel, line);
        } catch (const RunFailure& failure) {
          // A refusal after four good lines gives 5 here; explainRecordFailure then names that
          // line instead of the start of its record.
          if (failure.failure == Failure::IllegalFunctionCall)
            lines_.tooLongLine = lines_.lines + 1;
          // Whatever the failure, the counts so far stay valid for the record pass.
          break;
        }
        // Counted before lookAtLine, which takes the current line's number from here.
        ++lines_.lines;
        if (!isSpacesOnly(line)) lines_.lastTextLine = lines_.lines;
        if (!line.empty()) lines_.lastFilledLine = lines_.lines;
        lookAtLine(line, lineFeedsOnly, atEnd(kChannel));
      }
    } catch (const RunFailure&) {
      // The lines up to the failure are counted; the record pass that follows
      // meets it again and tells it.
    }
    closeAllQuietly();
    check_.lines = lines_.lines;
    // A 0x1A as the very last byte cuts nothing off, so it gives no warning.
    if (bytes_.endMark && bytes_.bytesAfterEnd > 0) {
      findings_.warn("end-mark", lines_.lines,
                     "A 0x1A byte (the end-of-data mark) after this line ends the data: the " +
                         plural(bytes_.bytesAfterEnd, "byte") + " after it are never read.",
                     "Remove the 0x1A byte, for example: sed -i 's/\\x1a//g' " + file());
    }
  }

  // Warns about one line just read. lastLine tells whether the channel is at its end after it,
  // which matters for an LF that closes the file.
  void lookAtLine(const std::string& line, bool lineFeedsOnly, bool lastLine) {
    const long number = lines_.lines;
    std::string_view text = line;
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) {
      findings_.warn("bom", 1,
                     "The file begins with a byte-order mark (the bytes EF BB BF), which "
                     "becomes part of the first date line: shown as " +
                         quote(text.substr(0, 3)) + ".",
                     "Remove it: sed -i '1s/^\\xEF\\xBB\\xBF//' " + file());
      // The mark is itself a valid UTF-8 sequence; left in, it would be reported again as UTF-8
      // text by warnCharacters.
      text.remove_prefix(3);
    }
    std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Noted even for a file with LF ends only, where the warning below is skipped, because
    // closeRecordRemedy asks for it.
    if (feeds > 0) lines_.lastLineFeedLine = number;
    // The whole-file warning has already covered a file with LF ends only. Otherwise "a\nb" holds
    // one LF and shows as two lines, while "a\nb\n" at the end of the file holds two and still
    // shows as two.
    if (feeds > 0 && !lineFeedsOnly) {
      // An LF that ends the file, not after a CR, starts no further line in an editor.
      const bool openEnd = lastLine && bytes_.lastByte == '\n' && bytes_.byteBeforeLast != '\r' &&
                           text.ends_with('\n');
      std::string said;
      if (openEnd && feeds == 1) {
        said =
            "The file's last line ends with LF, not CR LF: the run reads the LF as part of "
            "the line: " +
            quote(text) + ".";
      } else {
        said = "This line holds " + plural(static_cast<long>(feeds), "LF line end") +
               " without CR, so what an editor shows as " +
               std::to_string(openEnd ? feeds : feeds + 1) +
               " lines is read as one: " + quote(text) +
               (openEnd ? "." : ". Its record takes in the lines that follow.");
      }
      findings_.warn("lf-line", number, said, mendLineEnds());
    }
    // The name is passed twice because this file is its own source; for a statement file the two
    // differ.
    warnCharacters(findings_, number, text, check_.name, check_.name, "the bulletin shows", fix_);
  }

  // Walks the records as the run does and stops at the first one that fails, since the run would
  // not get past it.
  void readRecords() {
    // The reader's record keeps its month name from one record to the next, so without a reset a
    // name from earlier reading could show up in the first record.
    resetNewsRecord();
    long start = 1;
    try {
      openInput(check_.name, kChannel);
      while (!atEnd(kChannel)) {
        try {
          readRecord();
        } catch (const RunFailure& failure) {
          explainRecordFailure(failure.failure, start);
          break;
        } catch (const std::bad_alloc&) {
          // Running out of memory arrives as a C++ exception, not a RunFailure, and is given the
          // matching failure so that it is worded like the others.
          explainRecordFailure(Failure::OutOfMemory, start);
          break;
        }
        // The failure is already recorded when this is false.
        if (!summariseRecord(start)) break;
        const NewsRecord& record = newsRecord();
        start += 2 + record.lineCount;
        clearLineTable();
      }
    } catch (const RunFailure& failure) {
      findings_.fail(failure.failure, start, "Reading the file fails.", "");
    }
    closeAllQuietly();
  }

  // Never to delete a line that holds text: lines merged by a bare LF
  // (an item added with cat >>) come apart at it, and may hold the end.
  std::string closeRecordRemedy(long start, long last) const {
    // Asked first, because a closing line added at the end of the file would stand behind the 0x1A
    // and never be read.
    if (bytes_.endMark && bytes_.bytesAfterEnd > 0) {
      return "Remove the 0x1A byte that ends the data early, for example: sed -i 's/\\x1a//g' " +
             file();
    }
    // An LF before this record cannot hide its closing line, so only one at or after its start
    // counts.
    if (lines_.lastLineFeedLine >= start) {
      return convertLineEnds() + ". That splits " + lineRange(lines_.lastLineFeedLine, last) +
             " at the LF bytes into the lines an editor shows, where a \"/***/\" line ends the "
             "record; then check again.";
    }
    return "End the record with a line that begins with \"/***/\", after line " +
           std::to_string(last) + ".";
  }

  void explainRecordFailure(Failure failure, long start) {
    const long last = lines_.lines;
    const std::string cut =
        bytes_.endMark && bytes_.bytesAfterEnd > 0 ? " (a 0x1A byte ends the data early)" : "";
    switch (failure) {
      case Failure::InputPastEndOfFile:
        // The LF-only case is told apart first, as advice to add a closing line would not help
        // while the whole file reads as one line.
        if (lineFeedsOnly_ && start == 1 && last == 1) {
          findings_.fail(failure, start,
                         "Read as one line (see the LF line ends above), the whole file is the "
                         "date line of one record, with no title or \"/***/\" line after it.",
                         mendLineEnds());
        } else if (start > 1 && lines_.lastTextLine < start) {
          findings_.fail(
              failure, start,
              "After the last \"/***/\" line (line " + std::to_string(start - 1) + ") comes " +
                  (start == last ? "an empty line" : "empty lines") +
                  ", and every further line, even an empty one, begins a record; "
                  "this one ends before its title and \"/***/\" line.",
              "Delete " + lineRange(start, last) +
                  ": the file should end right after its last \"/***/\" line" +
                  (lines_.lastFilledLine < start ? " (they hold nothing)" + orFix(check_.name, fix_)
                                                 : "."));
        } else {
          const std::string after =
              start > 1 ? " after the last \"/***/\" line (line " + std::to_string(start - 1) + ")"
                        : "";
          findings_.fail(failure, start,
                         "The record that begins here" + after + " is not closed: the data end" +
                             cut + " at line " + std::to_string(last) +
                             " before a line that begins with \"/***/\".",
                         closeRecordRemedy(start, last));
        }
        return;
      case Failure::IllegalFunctionCall:
        // Falls back to the record's first line when the line pass met no such line.
        findings_.fail(failure, lines_.tooLongLine != 0 ? lines_.tooLongLine : start,
                       "This line is longer than 32,766 bytes, the longest a line may be.",
                       "Split it into shorter lines.");
        return;
      case Failure::OutOfStringSpace:
        findings_.fail(failure, start,
                       "The record that begins here holds more than 64 MiB of text before its "
                       "\"/***/\" line.",
                       "Split it into smaller records, or close it with a \"/***/\" line sooner.");
        return;
      default:
        // Out of memory ends up here too, with no remedy to offer.
        findings_.fail(failure, start, "Reading the record that begins here fails.", "");
        return;
    }
  }

  // The same cut as the bulletin writer's box; false when the writer would
  // fail on this record, which ends the run.
  bool summariseRecord(long start) {
    NewsRecord& record = newsRecord();
    RecordSummary summary;
    summary.firstLine = start;
    summary.bodyLines = record.lineCount - 1;
    summary.date = record.monthName + " " + record.dayText + ".";
    summary.title = record.titleLine;
    // Given the summary's copy of the title, so the cut shows there and the record keeps its full
    // line.
    const TitleBox box = fitTitleBox(record.monthName, summary.title);
    summary.cutCharacters = static_cast<int>(box.cut);
    // Before the box is judged, so that a bad date is still told for a record whose title ends the
    // run.
    checkDate(record, start);
    ++check_.records;
    check_.dateWidth = std::max(check_.dateWidth, summary.date.size());
    if (row_ != nullptr) (*row_)(summary);
    if (box.rightFill < 0) {
      // The title is the second line of its record, hence start + 1.
      findings_.fail(Failure::IllegalFunctionCall, start + 1,
                     "This title is too long for the box and still ends in more than five "
                     "spaces once it is cut, which leaves the box no room for its frame.",
                     "Remove the spaces at the end of the title.");
      return false;
    }
    return true;
  }

  void checkDate(const NewsRecord& record, long start) {
    std::string_view date = record.dateLine;
    if (start == 1 && date.starts_with("\xEF\xBB\xBF")) return;  // told already
    // Must be tested before the day: "2026-12-24" also begins with two digits and would pass with
    // 20 as its day. Both separators have to be the same character.
    const bool iso = date.size() >= 10 && isDigit(date[0]) && isDigit(date[1]) &&
                     isDigit(date[2]) && isDigit(date[3]) && (date[4] == '-' || date[4] == '/') &&
                     isDigit(date[5]) && isDigit(date[6]) && date[7] == date[4] &&
                     isDigit(date[8]) && isDigit(date[9]);
    const std::string shown =
        " The box shows " + quote(record.monthName + " " + record.dayText + ".") + ".";
    if (iso) {
      // Takes the parts from the back: "2026-12-24" gives "24", "12" and "26", so "24-12-26".
      std::string better = std::string(date.substr(8, 2)) + "-" + std::string(date.substr(5, 2)) +
                           "-" + std::string(date.substr(2, 2));
      findings_.warn("date", start,
                     "The date line " + quote(date) +
                         " is a year-first date; the day must stand in characters 1-2 and the "
                         "month in characters 4-5." +
                         shown,
                     "Write it day first: " + better);
      return;
    }
    const bool dayOk = date.size() >= 2 && isDigit(date[0]) && isDigit(date[1]);
    const std::optional<std::string> written = twoDigitDate(date);
    // For "1/2/3" the remedy is the rewritten "01/02/3"; when twoDigitDate yields nothing, general
    // advice stands in.
    if (!dayOk && !date.empty() && isDigit(date[0])) {
      findings_.warn("date", start,
                     "The date line " + quote(date) +
                         " has a one-digit day; the day must take characters 1-2 and the month "
                         "characters 4-5." +
                         shown,
                     written ? "Write the day and the month with two digits each: " +
                                   tools::visibleText(*written)
                             : "Write the day with two digits and the month 01 to 12 in "
                               "characters 4-5, as in 24-12-26.");
      return;
    }
    if (!dayOk) {
      findings_.warn("date", start,
                     "The date line " + quote(date) +
                         " has no day in characters 1-2 (two digits, such as 07 or 24)." + shown,
                     "Begin the record with a date line such as 24-12-26.");
      return;
    }
    if (monthNameOf(record.monthCode).empty()) {
      // A month code without a name leaves the previous record's month standing, so the box can
      // show a plausible but wrong month; the first record has none to keep.
      const std::string kept = record.monthName.empty()
                                   ? std::string("no month name")
                                   : "the month name of the record before, " + record.monthName;
      findings_.warn("date", start,
                     "The date line " + quote(date) + " has no month 01-12 in characters 4-5 (" +
                         quote(record.monthCode) + "), so the box shows " + kept + ": " +
                         quote(record.monthName + " " + record.dayText + ".") + ".",
                     written ? "Write the month with two digits: " + tools::visibleText(*written)
                             : "Write the month as two digits, 01 to 12, in characters 4-5, as "
                               "in 24-12-26.");
    }
  }

  FileCheck& check_;
  // Writes into the same FileCheck as check_ and counts warnings per kind across both passes.
  Findings findings_;
  ByteFacts bytes_;
  LineFacts lines_;
  bool lineFeedsOnly_ = false;
  // Null in a check. Otherwise it points at the caller's function, which must outlive this object.
  const RecordRow* row_;
  FixView fix_{"", {.newsSource = true}};
};

}  // namespace

FileCheck checkNews(std::string_view path) {
  FileCheck check;
  check.name = std::string(path);
  NewsChecker(check).run();
  std::stable_sort(check.problems.begin(), check.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return check;
}

void listRecords(const FileCheck& news, const RecordRow& row) {
  // What this second reading finds was told by the first.
  FileCheck again;
  // This is the name as the folder spells it, settled by the first check, so it needs no second
  // lookup.
  again.name = news.name;
  again.lines = news.lines;
  NewsChecker(again, &row).listRecords();
}

}  // namespace kavro::check
