#include "checks/statement_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "checks/bracket_check.h"
#include "checks/byte_scan.h"
#include "checks/findings.h"
#include "files/text_channel.h"
#include "platform/host_files.h"

namespace kavro::check {
namespace {

constexpr int kChannel = 1;

/// What the file's last bytes do to the splice: an end-of-data mark with
/// bytes after it, and (the header) a last line without CR LF.
void checkFileEnd(Findings& findings, long lastLine, const ByteFacts& bytes, bool isHeader,
                  bool lineFeeds, const std::string& file, const auto& convert) {
  if (bytes.endMark && bytes.bytesAfterEnd > 0) {
    findings.warn("end-mark", lastLine,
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
        lineFeeds ? convert()
        : lastLineOpen
            ? "End the last line with CR LF, for example: printf '\\r\\n' >> " + file
            : "End the last line with the LF after its CR, for example: printf '\\n' >> " + file;
    findings.warn("last-line", lastLine,
                  std::string(lastLineOpen ? "The last line has no line end"
                                           : "The last line ends with CR alone, not CR LF") +
                      ": the header is copied byte for byte, so the first line of the converted "
                      "text continues it in KAVRO.MEC, and the compiler reads the two as one "
                      "statement.",
                  remedy);
  }
}

}  // namespace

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
  FixView fix(check.name, {});
  auto convert = [&] { return convertLineEnds(check.name) + orFix(source, fix); };
  ByteFacts bytes = scanBytes(found.file->path);
  std::string line;
  std::vector<std::string> lines;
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
                      convert());
      }
      warnCharacters(findings, check.lines, line, check.name, std::string(source),
                     "the board shows", fix);
      lines.push_back(line);
    }
  } catch (const RunFailure& failure) {
    findings.warn("read", check.lines + 1,
                  "Reading this line fails with \"" + std::string(failureMessage(failure.failure)) +
                      "\"; the splice would end the run here.",
                  "");
  }
  closeAllQuietly();
  checkBrackets(findings, check.name, isHeader, lines);
  checkFileEnd(findings, check.lines, bytes, isHeader, lineFeeds, file, convert);
  std::stable_sort(check.problems.begin(), check.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return check;
}

}  // namespace kavro::check
