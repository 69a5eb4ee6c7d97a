#include "kavro-check/news_check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "console/cp437.h"
#include "files/text_channel.h"
#include "kavro-check/visible_text.h"
#include "news/news_reader.h"
#include "news/title_box.h"
#include "platform/errno_failure.h"
#include "platform/failure.h"
#include "platform/file_descriptor.h"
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
  host::FileDescriptor file(host::openExistingFile(path, host::Access::Read));
  if (!file.isOpen()) return facts;
  std::array<char, 1 << 16> block;
  for (;;) {
    long n = host::readBlock(file.get(), block.data(), block.size());
    if (n <= 0) break;
    facts.size += n;
    const char* begin = block.data();
    const char* end = begin + n;
    if (facts.endMark) {
      facts.bytesAfterEnd += std::count_if(begin, end, [](char c) { return c != '\x1A'; });
      continue;
    }
    // Up to the first 0x1A, counted without branches.
    const char* mark = static_cast<const char*>(std::memchr(begin, '\x1A', end - begin));
    const char* data = mark != nullptr ? mark : end;
    long long carriageReturns = 0, lineFeeds = 0, nulBytes = 0;
    for (const char* p = begin; p < data; ++p) {
      carriageReturns += *p == '\r';
      lineFeeds += *p == '\n';
      nulBytes += *p == '\0';
    }
    facts.carriageReturns += carriageReturns;
    facts.lineFeeds += lineFeeds;
    facts.nulBytes += nulBytes;
    if (data - begin >= 2) {
      facts.byteBeforeLast = data[-2];
      facts.lastByte = data[-1];
    } else if (data - begin == 1) {
      facts.byteBeforeLast = facts.lastByte;
      facts.lastByte = data[-1];
    }
    if (mark != nullptr) {
      facts.endMark = true;
      facts.bytesAfterEnd += std::count_if(mark, end, [](char c) { return c != '\x1A'; });
    }
  }
  return facts;
}

/// Source bytes in quotes, made visible as the run's screen shows them.
std::string quote(std::string_view text) {
  if (text.size() <= kQuoteLength) return "\"" + visibleText(text) + "\"";
  return "\"" + visibleText(text.substr(0, kQuoteLength)) + "...\"";
}

/// A character already in UTF-8 (a control character as its glyph), in quotes.
std::string quoteCharacter(std::string_view character) {
  const auto first = static_cast<unsigned char>(character.front());
  const bool control = first < 0x20 || first == 0x7F ||
                       (first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
  return "\"" + (control ? visibleText(character) : std::string(character)) + "\"";
}

/// A file's name as one shell word, made visible.
std::string fileWord(std::string_view name) { return visibleText(shellWord(name)); }

/// The one command for line ends: every line ended by CR LF, the last one too
/// (sed adds the LF that a last line without one lacks), CR LF lines kept.
/// The other way to mend line ends and UTF-8: the check's own fix of the
/// source and the statement files beside it.
std::string orFix(std::string_view source) {
  return "; or mend the folder's files at once: kavro-check --fix" +
         (source == "NEWS.TXT" ? std::string() : " " + fileWord(source));
}

std::string convertLineEnds(std::string_view name) {
  return "Convert the line ends to CR LF, for example: sed -i -e 's/\\r*$/\\r/' -e '$a\\' " +
         fileWord(name);
}

std::string lineRange(long first, long last) {
  if (first == last) return "line " + std::to_string(first);
  return "lines " + std::to_string(first) + "-" + std::to_string(last);
}

std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpacesOnly(std::string_view line) {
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

/// The code page 437 byte whose glyph is this UTF-8 character, if any; an
/// ASCII character is its own byte.
std::optional<char> cp437Byte(std::string_view character) {
  if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
    return character[0];
  }
  static const std::map<std::string_view, char> kBytes = [] {
    std::map<std::string_view, char> bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      bytes.emplace(cp437Glyph(static_cast<std::uint8_t>(byte)), static_cast<char>(byte));
    }
    return bytes;
  }();
  auto found = kBytes.find(character);
  if (found == kBytes.end()) return std::nullopt;
  return found->second;
}

/// The characters of a UTF-8 line that code page 437 cannot hold, each once.
std::vector<std::string> withoutCp437Form(std::string_view line) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < line.size();) {
    auto byte = static_cast<unsigned char>(line[i]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    std::string character(line.substr(i, length));
    if (!cp437Byte(character) &&
        std::find(missing.begin(), missing.end(), character) == missing.end()) {
      missing.push_back(std::move(character));
    }
    i += length;
  }
  return missing;
}

/// The remedy for a file that holds UTF-8 text: iconv without
/// transliteration, which stops at a character it cannot hold rather than
/// putting another in its place, so those are named first.
std::string utf8Remedy(std::string_view line, const std::string& file, const std::string& source) {
  std::string remedy;
  std::vector<std::string> missing = withoutCp437Form(line);
  if (!missing.empty()) {
    remedy = "Code page 437 has no ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
      remedy += (i == 0                    ? ""
                 : i + 1 == missing.size() ? " or "
                                           : ", ") +
                quoteCharacter(missing[i]);
    }
    remedy += ": write this line without, then convert the file: ";
  } else {
    remedy = "Convert the file: ";
  }
  const std::string converted = fileWord(file + ".437");
  return remedy + "iconv -f UTF-8 -t CP437 " + fileWord(file) + " > " + converted + " && mv " +
         converted + " " + fileWord(file) + orFix(source);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// A Latin-1 letter (0xC0-0xFF but for the signs 0xD7 and 0xF7). 0xE1 is
/// left out: it is also the code page's own "ß".
bool isLatin1Letter(unsigned char byte) {
  return byte >= 0xC0 && byte != 0xD7 && byte != 0xF7 && byte != 0xE1;
}

/// One byte of a Latin-1 letter on its own in a word of ASCII letters, as an
/// editor that saves Latin-1 writes "caf\xE9".
struct Latin1Letter {
  std::size_t at;
  std::size_t wordStart;
  std::size_t wordEnd;
};

std::optional<Latin1Letter> findLatin1Letter(std::string_view line) {
  auto high = [&](std::size_t i) { return static_cast<unsigned char>(line[i]) >= 0x80; };
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!isLatin1Letter(static_cast<unsigned char>(line[i]))) continue;
    const bool letterBefore = i > 0 && isAsciiLetter(line[i - 1]);
    const bool letterAfter = i + 1 < line.size() && isAsciiLetter(line[i + 1]);
    const bool alone = (i == 0 || !high(i - 1)) && (i + 1 == line.size() || !high(i + 1));
    if (!alone || (!letterBefore && !letterAfter)) continue;
    Latin1Letter found{i, i, i + 1};
    while (found.wordStart > 0 && isAsciiLetter(line[found.wordStart - 1])) --found.wordStart;
    while (found.wordEnd < line.size() && isAsciiLetter(line[found.wordEnd])) ++found.wordEnd;
    return found;
  }
  return std::nullopt;
}

std::string hexByte(unsigned char byte) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

/// The date line with a day of one digit and a month of one or two, such as
/// "1/2/3", written with two digits each, such as "01/02/3", when its month
/// is 01-12; else nothing.
std::optional<std::string> twoDigitDate(std::string_view date) {
  std::size_t day = 0;
  while (day < date.size() && isDigit(date[day])) ++day;
  if (day < 1 || day > 2 || day == date.size()) return std::nullopt;
  const std::size_t monthStart = day + 1;
  std::size_t monthEnd = monthStart;
  while (monthEnd < date.size() && isDigit(date[monthEnd])) ++monthEnd;
  const std::size_t month = monthEnd - monthStart;
  if (month < 1 || month > 2) return std::nullopt;
  std::string written = std::string(2 - day, '0') + std::string(date.substr(0, monthStart)) +
                        std::string(2 - month, '0') + std::string(date.substr(monthStart));
  if (written.size() < 5 || monthNameOf(std::string_view(written).substr(3, 2)).empty()) {
    return std::nullopt;
  }
  return written;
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

  /// False once warnings of this kind are only counted: the caller need
  /// not word another (warn still counts it).
  bool listed(std::string_view kind) const {
    auto found = perKind_.find(std::string(kind));
    return found == perKind_.end() || found->second < kWarningsPerKind;
  }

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

void warnLatin1(Findings& findings, long line, std::string_view text, const std::string& file) {
  std::optional<Latin1Letter> letter = findLatin1Letter(text);
  if (!letter) return;
  if (!findings.listed("latin-1")) return findings.warn("latin-1", line, {}, {});
  const auto byte = static_cast<unsigned char>(text[letter->at]);
  const std::string_view word = text.substr(letter->wordStart, letter->wordEnd - letter->wordStart);
  const std::size_t inWord = letter->at - letter->wordStart;
  // The Latin-1 letter U+00C0-U+00FF in UTF-8.
  const std::string latin1{static_cast<char>(0xC3), static_cast<char>(0x80 + (byte & 0x3F))};
  const std::string meant =
      std::string(word.substr(0, inWord)) + latin1 + std::string(word.substr(inWord + 1));
  std::string said = "The byte 0x" + hexByte(byte) +
                     " in a word reads as a Latin-1 letter, as an editor that saves Latin-1 "
                     "writes it; the board shows code page 437: " +
                     quote(word) + ", likely meant: " + quoteCharacter(meant) + ".";
  std::string remedy;
  if (std::optional<char> own = cp437Byte(latin1)) {
    std::string pattern;
    for (std::size_t i = 0; i < word.size(); ++i) {
      pattern += i == inWord ? "\\x" + hexByte(byte) : std::string(1, word[i]);
    }
    std::string replacement = pattern;
    replacement.replace(inWord, 4, "\\x" + hexByte(static_cast<unsigned char>(*own)));
    remedy = "Write it in code page 437, for example: LC_ALL=C sed -i 's/" + pattern + "/" +
             replacement + "/g' " + fileWord(file);
  } else {
    remedy = "Code page 437 has no " + quoteCharacter(latin1) + ": write the word without it.";
  }
  findings.warn("latin-1", line, said, remedy);
}

/// Text in another character set than code page 437: UTF-8, or a Latin-1
/// letter in a word.
void warnCharacters(Findings& findings, long line, std::string_view text, const std::string& file,
                    const std::string& source, std::string_view shows) {
  unsigned char bytes = 0;  // or-ed without a branch: most lines are ASCII
  for (char c : text) bytes |= static_cast<unsigned char>(c);
  if (bytes < 0x80) return;
  if (!looksLikeUtf8(text)) return warnLatin1(findings, line, text, file);
  if (!findings.listed("utf-8")) return findings.warn("utf-8", line, {}, {});
  findings.warn("utf-8", line,
                "This line looks like UTF-8 text; " + std::string(shows) +
                    " code page 437 characters: " + quote(text) + ".",
                utf8Remedy(text, file, source));
}

/// What reading line by line shows, before the records are read.
struct LineFacts {
  long lines = 0;
  long lastTextLine = 0;      ///< the last line that is not empty or blanks
  long tooLongLine = 0;       ///< the line readLine refused, if any
  long lastLineFeedLine = 0;  ///< the last line that holds an LF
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
  std::string file() const { return fileWord(check_.name); }

  std::string convertLineEnds() const { return check::convertLineEnds(check_.name); }
  std::string mendLineEnds() const { return convertLineEnds() + orFix(check_.name); }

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
          if (failure.failure == Failure::IllegalFunctionCall)
            lines_.tooLongLine = lines_.lines + 1;
          break;
        }
        ++lines_.lines;
        if (!isSpacesOnly(line)) lines_.lastTextLine = lines_.lines;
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
    if (feeds > 0) lines_.lastLineFeedLine = number;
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
    warnCharacters(findings_, number, text, check_.name, check_.name, "the bulletin shows");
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

  // Never to delete a line that holds text: lines merged by a bare LF
  // (an item added with cat >>) come apart at it, and may hold the end.
  std::string closeRecordRemedy(long start, long last) const {
    if (bytes_.endMark && bytes_.bytesAfterEnd > 0) {
      return "Remove the 0x1A byte that ends the data early, for example: sed -i 's/\\x1a//g' " +
             file();
    }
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
        if (lineFeedsOnly_ && start == 1 && last == 1) {
          findings_.fail(failure, start,
                         "Read as one line (see the LF line ends above), the whole file is the "
                         "date line of one record, with no title or \"/***/\" line after it.",
                         mendLineEnds());
        } else if (start > 1 && lines_.lastTextLine < start) {
          findings_.fail(failure, start,
                         "After the last \"/***/\" line (line " + std::to_string(start - 1) +
                             ") comes " + (start == last ? "an empty line" : "empty lines") +
                             ", and every further line, even an empty one, begins a record; "
                             "this one ends before its title and \"/***/\" line.",
                         "Delete " + lineRange(start, last) +
                             ": the file should end right after its last \"/***/\" line.");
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
    const TitleBox box = fitTitleBox(record.monthName, summary.title);
    summary.cutCharacters = static_cast<int>(box.cut);
    checkDate(record, start);
    ++check_.records;
    check_.dateWidth = std::max(check_.dateWidth, summary.date.size());
    if (row_ != nullptr) (*row_)(summary);
    if (box.rightFill < 0) {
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
    const std::optional<std::string> written = twoDigitDate(date);
    if (!dayOk && !date.empty() && isDigit(date[0])) {
      findings_.warn(
          "date", start,
          "The date line " + quote(date) +
              " has a one-digit day; the day must take characters 1-2 and the month "
              "characters 4-5." +
              shown,
          written ? "Write the day and the month with two digits each: " + visibleText(*written)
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
      const std::string kept = record.monthName.empty()
                                   ? std::string("no month name")
                                   : "the month name of the record before, " + record.monthName;
      findings_.warn("date", start,
                     "The date line " + quote(date) + " has no month 01-12 in characters 4-5 (" +
                         quote(record.monthCode) + "), so the box shows " + kept + ": " +
                         quote(record.monthName + " " + record.dayText + ".") + ".",
                     written ? "Write the month with two digits: " + visibleText(*written)
                             : "Write the month as two digits, 01 to 12, in characters 4-5, as "
                               "in 24-12-26.");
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

FileCheck checkStatements(std::string_view path, bool isHeader, std::string_view source) {
  FileCheck check;
  check.name = std::string(path);
  host::Lookup found = host::lookUp(path);
  if (!found.file) {
    check.found = false;
    return check;
  }
  check.name = found.file->path;
  Findings findings(check);
  const std::string file = fileWord(check.name);
  const std::string convert = convertLineEnds(check.name) + orFix(source);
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
      warnCharacters(findings, check.lines, line, check.name, std::string(source),
                     "the board shows");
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
  // The header is copied byte for byte and the converted text appended
  // right after it; the compiler ends a line only at CR LF. (The footer's
  // lines are each written with their own CR LF.)
  const bool lastLineOpen = bytes.lastByte != 0 && bytes.lastByte != '\r' && bytes.lastByte != '\n';
  const bool lastLineCarriageReturn = bytes.lastByte == '\r';
  if (isHeader && (lastLineOpen || lastLineCarriageReturn)) {
    // With LF line ends as well, the one sed mends both; the printf after
    // it would add an empty statement.
    const std::string remedy =
        lineFeeds ? convert
        : lastLineOpen
            ? "End the last line with CR LF, for example: printf '\\r\\n' >> " + file
            : "End the last line with the LF after its CR, for example: printf '\\n' >> " + file;
    findings.warn("last-line", check.lines,
                  std::string(lastLineOpen ? "The last line has no line end"
                                           : "The last line ends with CR alone, not CR LF") +
                      ": the header is copied byte for byte, so the first line of the converted "
                      "text continues it in KAVRO.MEC, and the compiler reads the two as one "
                      "statement.",
                  remedy);
  }
  return check;
}

std::vector<FileCheck> checkRunFiles(std::string_view folder) {
  std::vector<FileCheck> checks;
  const std::string in(folder);
  auto problem = [&](const std::string& name, bool failsRun, std::string text, std::string remedy) {
    FileCheck check;
    check.name = name;
    if (failsRun) check.failure = "File not found";
    check.problems.push_back({0, failsRun, std::move(text), std::move(remedy)});
    checks.push_back(std::move(check));
  };

  struct Tool {
    std::string_view name;
    std::string_view program;
    std::string_view step;
  };
  auto checkTool = [&](const Tool& tool) {
    // As the interpreter looks: the first spelling this user may execute.
    std::vector<host::Entry> entries = host::matchingEntries(in + std::string(tool.name));
    std::erase_if(entries,
                  [](const host::Entry& e) { return e.kind != host::EntryKind::Ordinary; });
    const bool runnable = std::any_of(entries.begin(), entries.end(), [](const host::Entry& e) {
      return ::access(e.path.c_str(), X_OK) == 0;
    });
    if (entries.empty() || runnable) return;
    const std::string& path = entries.front().path;
    problem(path, true,
            "The tool file is there but cannot be run (this user may not execute it), so the "
            "interpreter passes it by, and a run of " +
                std::string(tool.program) + " ends at its " + std::string(tool.step) +
                " run with \"File not found\".",
            "Make it executable if it is a program for this system: chmod u+x " + fileWord(path) +
                "; else move it away and let kavro-init put the tool there: mv " + fileWord(path) +
                " " + fileWord(path + ".old") + " && kavro-init " +
                fileWord(in.empty() ? std::string(".") : in));
  };
  // In the order a run meets them, so that the first failure is the run's.
  checkTool({"ANS2MEC.EXE", "kavrodos", "converter"});
  checkTool({"ANS2MECP.EXE", "kavroos2", "converter"});

  // Left by a run that was stopped while it spliced header.mec: KAVRO.MEC
  // was renamed to KAVRO.TMP, and HEADER.TMP is the header's copy that the
  // converted lines are appended to.
  host::Lookup converted = host::lookUp(in + "KAVRO.TMP");
  host::Lookup copy = host::lookUp(in + "HEADER.TMP");
  const bool header = host::lookUp(in + "header.mec").file.has_value();
  auto wayBack = [](const std::string& path) {
    return "Nothing in it is lost: a run makes it again from NEWS.TXT (and the board keeps its "
           "earlier KAVRO.BBS till then). Delete it and run again: rm " +
           fileWord(path);
  };
  if (converted.file) {
    problem(converted.file->path, header,
            "Left by a run that was stopped while it spliced header.mec: it holds that run's "
            "converted bulletin (its KAVRO.MEC, renamed), without the header. " +
                std::string(header ? "Every run ends at the splice"
                                   : "Once there is a header.mec, every run ends at the splice") +
                " with \"File already exists\" while it is there.",
            wayBack(converted.file->path));
    if (header) checks.back().failure = "File already exists";
  }
  if (copy.file) {
    problem(
        copy.file->path, false,
        "Left by a run that was stopped while it spliced header.mec: it holds the copy of "
        "header.mec" +
            std::string(converted.file ? ", perhaps with part of the converted bulletin after it"
                                       : " with the whole converted bulletin after it, but without "
                                         "\"[yellow enter]\" and the footer") +
            ". The next run's copy replaces it.",
        wayBack(copy.file->path));
  }
  checkTool({"MECCA.EXE", "kavrodos", "compiler"});
  checkTool({"MECCAP.EXE", "kavroos2", "compiler"});
  return checks;
}

}  // namespace kavro::check
