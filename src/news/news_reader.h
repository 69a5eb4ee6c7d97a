#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/line_table.h"

namespace kavro {

/// Most memory one record's text may take: the bytes of its lines and
/// kLineCharge for each line, date and title line included. A record past
/// it is "Out of string space".
inline constexpr std::size_t kRecordTextLimit = std::size_t{64} << 20;
/// What the table needs for a line besides its bytes (its line end and slot).
inline constexpr std::size_t kLineCharge = LineTable::kBytesPerLine;

/// The first five characters of the line that ends a record.
inline constexpr std::string_view kRecordTerminator = "/***/";

/// The record in memory, program-wide for the news phase.
struct NewsRecord {
  std::string dateLine;
  std::string titleLine;
  /// Slots 1..lineCount at [0..lineCount-1], the terminator last; every
  /// slot past them reads empty. Its memory is reused from record to record.
  LineTable lineTable;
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

/// Empties the slots the last record used; a table grown past the memory of
/// a normal record gives the rest back.
void clearLineTable();

/// True for a line whose first five characters are "/***/".
inline bool isRecordTerminator(std::string_view line) {
  return line.starts_with(kRecordTerminator);
}

}  // namespace kavro
