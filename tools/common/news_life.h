#pragma once

// The news items' life spans: the records of a file in the news format as
// their bytes stand, a record's identity, the dates a date line gives, and
// the life file beside NEWS.TXT (one line per item with a life span, and the
// folder's standing rules).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/news_item.h"

namespace kavro::tools {

/// Days since 1970-01-01, and back.
long dayNumber(const CalendarDate& date);
CalendarDate dateOfDay(long day);
/// YYYY-MM-DD.
std::string isoDate(long day);

/// One record of a file in the news format, its bytes as they stand.
struct StoredRecord {
  std::string bytes;  ///< from the date line to the end of the /***/ line
  std::string dateLine;
  std::string title;
  std::size_t line = 0;  ///< of the date line, counted from 1
  std::string identity;
};

/// A file in the news format: its complete records, and what follows them
/// (an end-of-data mark and what stands after it, or a record that never
/// ends), kept as it is.
struct StoredRecords {
  std::vector<StoredRecord> records;
  std::string tail;
};

/// Read as the run reads a news file: a line ends at CR (an LF right after
/// it belongs to the end), a 0x1A ends the data.
StoredRecords splitRecords(std::string_view bytes);

/// The records and the tail as one file again; a record whose last line has
/// no end gets CR LF where something follows it.
std::string joinRecords(const StoredRecords& file);

/// A record's identity: its date line, title and body as written (16
/// hexadecimal digits of a hash of their bytes). The /***/ line and the line
/// ends are no part of it.
std::string identityOf(std::string_view dateLine, std::string_view title,
                       const std::vector<std::string>& body);

/// The day a date line gives, seen from today: the day in characters 1-2,
/// the month in 4-5, then a separator and a year of four digits or of two
/// (the year nearest to today's, 50 before to 49 after). Without a year the
/// latest such day that is not after today. nullopt for a line that gives
/// no day of the calendar.
std::optional<long> dateLineDay(std::string_view dateLine, long today);

/// Where a record goes among records kept newest first: before the first
/// one whose date line gives an earlier day; after all of them otherwise.
std::size_t placeByDate(const StoredRecords& file, std::string_view dateLine, long today);

/// One line of the life file: an item's first and last day shown.
struct LifeSpan {
  long from = 0;
  std::optional<long> until;  ///< none: shown until the rules or a hand take it
  std::string identity;
  std::string title;     ///< for the reader of the file; the identity decides
  std::size_t line = 0;  ///< in the life file
};

/// The folder's standing rules for every item without a last day of its own.
struct StandingRules {
  std::optional<int> keep;    ///< the newest N stay shown
  std::optional<int> maxAge;  ///< days after its date line an item leaves
};

struct LifeFile {
  std::vector<LifeSpan> spans;
  StandingRules rules;
  /// Lines that give nothing: each "line N: why".
  std::vector<std::string> unreadable;
};

LifeFile parseLifeFile(std::string_view bytes);

/// The life file's line for a span, without its line end.
std::string lifeLine(const LifeSpan& span);

/// The file with the span's line added at the end (a new file begins with
/// the lines that say what it holds).
std::string withSpan(std::string_view lifeBytes, const LifeSpan& span);

/// The file with its rule lines replaced by these rules (a rule that is
/// not set leaves no line); every other line stays as it is.
std::string withRules(std::string_view lifeBytes, const StandingRules& rules);

/// The files of a news folder, as the folder spells them or, for a file not
/// there yet, in the letter case of its NEWS.TXT.
struct NewsFolder {
  std::string folder;
  std::string news;  ///< paths
  std::string life;
  std::string pending;
  std::string archive;

  explicit NewsFolder(std::string folderPath);
  /// The file's name alone, as shown in messages.
  static std::string shown(const std::string& path);
};

/// Why the path is no news folder ("is not a folder that exists"); empty
/// for a folder.
std::string notAFolder(const std::string& path);

/// Whole contents of a file; empty when it is not there. A file that is
/// there and cannot be read raises its failure.
std::string readIfThere(const std::string& path);

/// Everything kavro-edit's life spans rest on, read at once.
struct FolderState {
  StoredRecords news;
  StoredRecords pending;
  StoredRecords archive;
  LifeFile life;
  std::string newsBytes;
  std::string lifeBytes;
};
FolderState readFolderState(const NewsFolder& folder);

/// Where the life spans and the records disagree, as lines for the operator:
/// a life line whose item is in none of the files as written (changed by
/// hand), a waiting item without a life line, a line that gives nothing.
std::vector<std::string> lifeFindings(const NewsFolder& folder, const FolderState& state);

/// The same for a folder, read from its files; a life file (or a record
/// file) that cannot be read is a finding of its own. For the checker.
std::vector<std::string> lifeFindings(const std::string& folder);

}  // namespace kavro::tools
