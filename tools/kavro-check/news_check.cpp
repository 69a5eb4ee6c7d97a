#include "kavro-check/news_check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <new>

#include "files/text_channel.h"
#include "kavro-check/visible_text.h"
#include "news/news_reader.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/host_files.h"

namespace kavro::check {
namespace {

constexpr int kChannel = 1;
/// Warnings of one kind past this many are only counted.
constexpr int kWarningsPerKind = 10;
/// How much of a line a message quotes.
constexpr std::size_t kQuoteLength = 40;

/// What the channels hide: bytes they drop, and where a 0x1A stops them.
struct ByteFacts {
  long long size = 0;
  long long carriageReturns = 0;
  long long lineFeeds = 0;
  long long nulBytes = 0;
  long long bytesAfterEnd = 0;  ///< after the first 0x1A, other than more 0x1A bytes
  bool endMark = false;         ///< a 0x1A is in the file
  char lastByte = 0;            ///< the last before the first 0x1A
  char byteBeforeLast = 0;
};

ByteFacts scanBytes(const std::string& path) {
  ByteFacts facts;
  int fd = host::openExistingFile(path, host::Access::Read);
  if (fd < 0) return facts;
  std::array<char, 1 << 16> block;
  for (;;) {
    long n = host::readBlock(fd, block.data(), block.size());
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      char c = block[static_cast<std::size_t>(i)];
      if (facts.endMark) {
        if (c != '\x1A') ++facts.bytesAfterEnd;
        continue;
      }
      switch (c) {
        case '\r':
          ++facts.carriageReturns;
          break;
        case '\n':
          ++facts.lineFeeds;
          break;
        case '\0':
          ++facts.nulBytes;
          break;
        case '\x1A':
          facts.endMark = true;
          continue;
        default:
          break;
      }
      facts.byteBeforeLast = facts.lastByte;
      facts.lastByte = c;
    }
    facts.size += n;
  }
  host::closeFile(fd);
  return facts;
}

std::string quote(std::string_view text) {
  if (text.size() <= kQuoteLength) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kQuoteLength)) + "...\"";
}

std::string lineRange(long first, long last) {
  if (first == last) return "line " + std::to_string(first);
  return "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

/// Valid UTF-8 with at least one sequence of two bytes or more.
bool looksLikeUtf8(std::string_view line) {
  bool multibyte = false;
  for (std::size_t i = 0; i < line.size();) {
    auto byte = static_cast<unsigned char>(line[i]);
    std::size_t length = byte < 0x80                    ? 1
                         : byte >= 0xC2 && byte <= 0xDF ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > line.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    }
    multibyte = multibyte || length > 1;
    i += length;
  }
  return multibyte;
}

std::string_view monthNameFor(std::string_view code) {
  static constexpr std::array<std::string_view, 12> kNames{
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  if (code.size() != 2 || !isDigit(code[0]) || !isDigit(code[1])) return {};
  int month = (code[0] - '0') * 10 + (code[1] - '0');
  return month >= 1 && month <= 12 ? kNames[static_cast<std::size_t>(month - 1)]
                                   : std::string_view{};
}

int trimmedLength(std::string_view text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  return static_cast<int>(text.find_last_not_of(' ') - first + 1);
}

/// The folder part of a path, with its slash, or "" for a plain name.
std::string folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

/// Collects the problems of one file; caps each kind of warning.
class Findings {
 public:
  explicit Findings(FileCheck& check) : check_(check) {}

  void warn(std::string_view kind, long line, std::string text, std::string remedy) {
    if (++perKind_[std::string(kind)] > kWarningsPerKind) {
      ++check_.omittedProblems;
      return;
    }
    check_.problems.push_back({line, false, std::move(text), std::move(remedy)});
  }

  /// Only the first failure in the run's order is the run's; later ones
  /// would end a run once the first is mended.
  void fail(Failure failure, long line, std::string text, std::string remedy) {
    std::string_view message = failureMessage(failure);
    if (!check_.failure) check_.failure = std::string(message);
    text += " The run ends here with \"" + std::string(message) + "\".";
    check_.problems.push_back({line, true, std::move(text), std::move(remedy)});
  }

 private:
  FileCheck& check_;
  std::map<std::string, int> perKind_;
};

/// What reading line by line shows, before the records are read.
struct LineFacts {
  long lines = 0;
  long lastTextLine = 0;  ///< the last line that is not empty or blanks
  long tooLongLine = 0;   ///< the line readLine refused, if any
};

using RecordRow = std::function<void(const RecordSummary&)>;

class NewsChecker {
 public:
  /// With a row, only the records are read, and each is handed to it.
  explicit NewsChecker(FileCheck& check, const RecordRow* row = nullptr)
      : check_(check), findings_(check), row_(row) {}

  void run() {
    host::Lookup found = host::lookUp(check_.name);
    // A folder of that name does not count either: the run's file check stops.
    // A missing folder on the way is a missing source too, not a rights matter.
    if (!found.file && (found.error == 0 || found.error == ENOENT || found.error == ENOTDIR)) {
      check_.found = false;
      return;
    }
    // Named as the folder spells it, so that the remedies work as written.
    check_.name = found.file ? found.file->path : check_.name;
    try {
      openInput(check_.name, kChannel);
    } catch (const RunFailure& failure) {
      closeAllQuietly();
      findings_.fail(failure.failure, 0, "The file cannot be opened for reading.",
                     "Make it readable to the user that runs the programs.");
      return;
    }
    closeAll();
    bytes_ = scanBytes(check_.name);
    checkListFile();
    readLines();
    readRecords();
    closeAllQuietly();
    resetNewsRecord();
  }

  void listRecords() {
    lines_.lines = check_.lines;
    readRecords();
    closeAllQuietly();
    resetNewsRecord();
  }

 private:
  std::string file() const { return shellWord(check_.name); }

  std::string convertLineEnds() const {
    return "Convert the line ends to CR LF, for example: sed -i 's/\\r*$/\\r/' " + file();
  }

  // KAVRO.ANS is opened for output right after the source.
  void checkListFile() {
    std::string folder = folderOf(check_.name);
    host::Lookup list = host::lookUp(folder + "kavro.ans");
    const std::string where = folder.empty() ? "this folder" : "the source's folder";
    if (list.error != 0) {
      findings_.fail(host::failureForErrno(host::Operation::LookUp, list.error), 0,
                     "The folder of the bulletin KAVRO.ANS cannot be searched.",
                     "Run in a folder you may read and write.");
    } else if (list.file && list.file->readOnly) {
      findings_.fail(Failure::PathFileAccessError, 0,
                     "KAVRO.ANS in " + where + " is read-only, so the run cannot replace it.",
                     "Give its owner write permission: chmod u+w " + shellWord(list.file->path));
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
      findings_.fail(host::failureForErrno(host::Operation::Open, errno), 0,
                     "The bulletin KAVRO.ANS cannot be created in " + where + ".",
                     "Run in a folder this user may write.");
    }
  }

  void readLines() {
    lineFeedsOnly_ = bytes_.carriageReturns == 0 && bytes_.lineFeeds > 0;
    const bool lineFeedsOnly = lineFeedsOnly_;
    if (lineFeedsOnly) {
      findings_.warn("lf-file", 0,
                     "The file has LF line ends only (as a Linux editor writes them). The "
                     "reader ends a line only at CR, so it reads the whole file as one line.",
                     convertLineEnds());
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
          if (failure.failure == Failure::IllegalFunctionCall)
            lines_.tooLongLine = lines_.lines + 1;
          break;
        }
        ++lines_.lines;
        if (!isBlank(line)) lines_.lastTextLine = lines_.lines;
        lookAtLine(line, lineFeedsOnly, atEnd(kChannel));
      }
    } catch (const RunFailure&) {
    }
    closeAllQuietly();
    check_.lines = lines_.lines;
    if (bytes_.endMark && bytes_.bytesAfterEnd > 0) {
      findings_.warn("end-mark", lines_.lines,
                     "A 0x1A byte (the end-of-data mark) after this line ends the data: the " +
                         plural(bytes_.bytesAfterEnd, "byte") + " after it are never read.",
                     "Remove the 0x1A byte, for example: sed -i 's/\\x1a//g' " + file());
    }
  }

  void lookAtLine(const std::string& line, bool lineFeedsOnly, bool lastLine) {
    const long number = lines_.lines;
    std::string_view text = line;
    if (number == 1 && text.starts_with("\xEF\xBB\xBF")) {
      findings_.warn("bom", 1,
                     "The file begins with a byte-order mark (the bytes EF BB BF), which "
                     "becomes part of the first date line: shown as " +
                         quote(text.substr(0, 3)) + ".",
                     "Remove it: sed -i '1s/^\\xEF\\xBB\\xBF//' " + file());
      text.remove_prefix(3);
    }
    std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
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
      findings_.warn("lf-line", number, said, convertLineEnds());
    }
    if (looksLikeUtf8(text)) {
      findings_.warn("utf-8", number,
                     "This line looks like UTF-8 text; the bulletin shows code page 437 "
                     "characters: " +
                         quote(text) + ".",
                     "Convert the file: iconv -f UTF-8 -t CP437//TRANSLIT " + file() +
                         " > NEWS.437 && mv NEWS.437 " + file());
    }
  }

  void readRecords() {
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
          explainRecordFailure(Failure::OutOfMemory, start);
          break;
        }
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

  void explainRecordFailure(Failure failure, long start) {
    const long last = lines_.lines;
    const std::string cut =
        bytes_.endMark && bytes_.bytesAfterEnd > 0 ? " (a 0x1A byte ends the data early)" : "";
    switch (failure) {
      case Failure::InputPastEndOfFile:
        if (lineFeedsOnly_ && start == 1 && last == 1) {
          findings_.fail(failure, start,
                         "Read as one line (see the LF line ends above), the whole file is the "
                         "date line of one record, with no title or \"/***/\" line after it.",
                         convertLineEnds());
        } else if (start > 1 && lines_.lastTextLine < start) {
          findings_.fail(failure, start,
                         "After the last \"/***/\" line (line " + std::to_string(start - 1) +
                             ") comes " + (start == last ? "an empty line" : "empty lines") +
                             ", and every further line, even an empty one, begins a record; "
                             "this one ends before its title and \"/***/\" line.",
                         "Delete " + lineRange(start, last) +
                             ": the file should end right after its last \"/***/\" line.");
        } else if (start > 1) {
          findings_.fail(
              failure, start,
              "The record that begins here after the last \"/***/\" line (line " +
                  std::to_string(start - 1) + ") is not closed: the data end" + cut + " at line " +
                  std::to_string(last) + " before a line that begins with \"/***/\".",
              "End the record with a \"/***/\" line, or delete " + lineRange(start, last) + ".");
        } else {
          findings_.fail(failure, start,
                         "The record that begins here is not closed: the data end" + cut +
                             " at line " + std::to_string(last) +
                             " before a line that begins with \"/***/\".",
                         "End every record with a line that begins with \"/***/\".");
        }
        return;
      case Failure::IllegalFunctionCall:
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
    const int m = trimmedLength(record.monthName);
    int t = trimmedLength(summary.title);
    if (m + t + 7 > 65) {
      summary.cutCharacters = m + t + 7 - 65;
      summary.title.erase(summary.title.size() - static_cast<std::size_t>(summary.cutCharacters));
      t = trimmedLength(summary.title);
    }
    checkDate(record, start);
    ++check_.records;
    check_.dateWidth = std::max(check_.dateWidth, summary.date.size());
    if (row_ != nullptr) (*row_)(summary);
    if (63 - (m + t) < 0) {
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
    const bool iso = date.size() >= 10 && isDigit(date[0]) && isDigit(date[1]) &&
                     isDigit(date[2]) && isDigit(date[3]) && (date[4] == '-' || date[4] == '/') &&
                     isDigit(date[5]) && isDigit(date[6]) && date[7] == date[4] &&
                     isDigit(date[8]) && isDigit(date[9]);
    const std::string shown =
        " The box shows " + quote(record.monthName + " " + record.dayText + ".") + ".";
    if (iso) {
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
    if (!dayOk && !date.empty() && isDigit(date[0])) {
      findings_.warn("date", start,
                     "The date line " + quote(date) +
                         " has a one-digit day; the day must take characters 1-2 and the month "
                         "characters 4-5." +
                         shown,
                     "Write the day with two digits: 0" + std::string(date));
      return;
    }
    if (!dayOk) {
      findings_.warn("date", start,
                     "The date line " + quote(date) +
                         " has no day in characters 1-2 (two digits, such as 07 or 24)." + shown,
                     "Begin the record with a date line such as 24-12-26.");
      return;
    }
    if (monthNameFor(record.monthCode).empty()) {
      const std::string kept = record.monthName.empty()
                                   ? std::string("no month name")
                                   : "the month name of the record before, " + record.monthName;
      findings_.warn("date", start,
                     "The date line " + quote(date) + " has no month 01-12 in characters 4-5 (" +
                         quote(record.monthCode) + "), so the box shows " + kept + ": " +
                         quote(record.monthName + " " + record.dayText + ".") + ".",
                     "Write the month as two digits, 01 to 12, in characters 4-5, as in "
                     "24-12-26.");
    }
  }

  FileCheck& check_;
  Findings findings_;
  ByteFacts bytes_;
  LineFacts lines_;
  bool lineFeedsOnly_ = false;
  const RecordRow* row_;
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
  again.name = news.name;
  again.lines = news.lines;
  NewsChecker(again, &row).listRecords();
}

FileCheck checkStatements(std::string_view path, bool isHeader) {
  FileCheck check;
  check.name = std::string(path);
  host::Lookup found = host::lookUp(path);
  if (!found.file) {
    check.found = false;
    return check;
  }
  check.name = found.file->path;
  Findings findings(check);
  const std::string file = shellWord(check.name);
  const std::string convert =
      "Convert the line ends to CR LF, for example: sed -i 's/\\r*$/\\r/' " + file;
  ByteFacts bytes = scanBytes(found.file->path);
  std::string line;
  bool lineFeeds = false;
  try {
    openInput(path, kChannel);
    while (!atEnd(kChannel)) {
      readLineInto(kChannel, line);
      ++check.lines;
      if (!lineFeeds && line.find('\n') != std::string::npos) {
        lineFeeds = true;
        findings.warn("lf", check.lines,
                      std::string(bytes.carriageReturns == 0 ? "The file has LF line ends only"
                                                             : "This line holds LF line ends") +
                          " (the run reads a line only up to CR), so KAVRO.MEC gets mixed line "
                          "ends and the run shows several statements as one.",
                      convert);
      }
    }
  } catch (const RunFailure& failure) {
    findings.warn("read", check.lines + 1,
                  "Reading this line fails with \"" + std::string(failureMessage(failure.failure)) +
                      "\"; the splice would end the run here.",
                  "");
  }
  closeAllQuietly();
  if (bytes.endMark && bytes.bytesAfterEnd > 0) {
    findings.warn("end-mark", check.lines,
                  "A 0x1A byte (the end-of-data mark) after this line ends the data: the run "
                  "shows nothing after it" +
                      std::string(isHeader ? ", though its copy into KAVRO.MEC takes the rest "
                                             "of the bytes too."
                                           : ", and KAVRO.MEC gets nothing after it."),
                  "Remove the 0x1A byte, for example: sed -i 's/\\x1a//g' " + file);
  }
  if (isHeader && bytes.lastByte != 0 && bytes.lastByte != '\r' && bytes.lastByte != '\n') {
    findings.warn("last-line", check.lines,
                  "The last line has no line end: the header is copied byte for byte, so the "
                  "first line of the converted text continues it in KAVRO.MEC.",
                  "End the last line with CR LF, for example: printf '\\r\\n' >> " + file);
  }
  return check;
}

}  // namespace kavro::check
