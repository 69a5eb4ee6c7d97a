#pragma once

#include <string>
#include <vector>

namespace kavro {

/// Slots of the line table a record normally fits in; a longer record
/// grows the table rather than losing lines.
inline constexpr int kLineTableSlots = 1000;

/// The record in memory, program-wide for the news phase.
struct NewsRecord {
  std::string dateLine;
  std::string titleLine;
  std::vector<std::string> lineTable;  ///< slots 1..lineCount at [0..lineCount-1]
  int lineCount = 0;                   ///< terminator included
  std::string monthCode;
  std::string monthName;  ///< kept from the last record when no code matches
  std::string dayText;
};

NewsRecord& newsRecord();

/// Reads the next record from channel 1 into newsRecord().
void readRecord();

}  // namespace kavro
