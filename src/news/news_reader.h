#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

/// Slots of the line table a record normally fits in; a longer record
/// grows the table rather than losing lines.
inline constexpr int kLineTableSlots = 1000;

/// Most memory one record's text may take (its bytes plus one slot per
/// line); a record past it is "Out of string space".
inline constexpr std::size_t kRecordTextLimit = std::size_t{64} << 20;

/// The record in memory, program-wide for the news phase.
struct NewsRecord {
  std::string dateLine;
  std::string titleLine;
  /// Slots 1..lineCount at [0..lineCount-1], the terminator last. Holds
  /// kLineTableSlots empty slots between records; their storage is reused.
  std::vector<std::string> lineTable = std::vector<std::string>(kLineTableSlots);
  int lineCount = 0;  ///< terminator included
  std::string monthCode;
  std::string monthName;  ///< kept from the last record when no code matches
  std::string dayText;
};

NewsRecord& newsRecord();

/// Back to the state at the start of a run (empty table, no month name).
void resetNewsRecord();

/// Reads the next record from channel 1 into newsRecord().
void readRecord();

/// Empties the slots the last record used; a table grown past
/// kLineTableSlots gives its extra slots back.
void clearLineTable();

/// True for a line whose first five characters are "/***/".
inline bool isRecordTerminator(std::string_view line) { return line.starts_with("/***/"); }

}  // namespace kavro
