/*
 * Two checks that share NEWS.TXT in the current folder and the numbered input channels.
 * runNewsPhaseOn writes the bytes there and runs the phase; linesReadAlike expects the file to
 * exist already, reads it on two channels at once and compares the results run by run.
 */
#include "news_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/bulk_line_reader.h"
#include "files/text_channel.h"
#include "news/ansi_list_writer.h"
#include "news/news_reader.h"
#include "platform/failure.h"

namespace kavro {

void runNewsPhaseOn(const std::uint8_t* data, std::size_t size) {
  std::FILE* source = std::fopen("NEWS.TXT", "wb");
  if (source == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, source) != size) std::abort();
  if (std::fclose(source) != 0) std::abort();
  try {
    generateNewsList("v2.01");
  } catch (const RunFailure&) {
    // The report itself would end the process; here the next input goes on.
  }
  closeAllQuietly();
  resetNewsRecord();
}

}  // namespace kavro

namespace kavro {
namespace {

struct Run {
  std::vector<std::string> lines;
  std::optional<Failure> failure;
};

// The terminator line is kept as the last of the lines. When readLine raises, the lines before it
// stay in the result beside the failure.
Run runByReadLine(int channel) {
  Run run;
  try {
    do {
      run.lines.push_back(readLine(channel));
    } while (!isRecordTerminator(run.lines.back()));
  } catch (const RunFailure& failure) {
    run.failure = failure.failure;
  }
  return run;
}

Run runByReadLinesUntil(int channel, LineTable& table) {
  Run run;
  // Each run starts with the full limit again, and with an empty table.
  std::size_t budget = kRecordTextLimit;
  table.clear();
  try {
    readLinesUntil(channel, kRecordTerminator, table, budget);
  } catch (const RunFailure& failure) {
    run.failure = failure.failure;
  }
  for (std::size_t i = 0; i < table.size(); ++i) run.lines.emplace_back(table[i]);
  return run;
}

}  // namespace

bool linesReadAlike() {
  bool alike = true;
  LineTable table;
  try {
    openInput("NEWS.TXT", 1);
    openInput("NEWS.TXT", 2);
    while (alike && !atEnd(1)) {
      const Run one = runByReadLine(1);
      const Run bulk = runByReadLinesUntil(2, table);
      alike = one.lines == bulk.lines && one.failure == bulk.failure && atEnd(1) == atEnd(2);
      // Both sides failed alike here, or alike is already false, so the comparison ends.
      if (one.failure) break;
    }
  } catch (const RunFailure&) {
    alike = false;
  }
  closeAllQuietly();
  return alike;
}

}  // namespace kavro
