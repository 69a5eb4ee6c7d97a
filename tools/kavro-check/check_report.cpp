/*
 * Turns finished check results into the text a person reads and into an exit status. writeReport
 * writes the record table row by row, then gathers statement counts and problems into one string;
 * closingLine is returned instead of written, because the compile it may speak of comes after the
 * report. Whether a run fails rests on the failure field, which closingLine and exitStatus read
 * from the news first, then from the run files and the statements, while the problem lists shape
 * the printed report alone. File names, dates and titles pass through visibleText before they are
 * joined to the report's own words.
 */
#include "kavro-check/check_report.h"

#include <algorithm>

#include "common/tool_main.h"
#include "common/visible_text.h"

namespace kavro::check {
namespace {

// The width is a minimum: longer text comes back whole, so a column may widen but no digit is
// lost.
std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Each byte becomes one glyph, so the source's byte count is the width.
std::string padRight(std::string_view bytes, std::size_t width) {
  std::string shown = tools::visibleText(bytes);
  if (bytes.size() < width) shown.append(width - bytes.size(), ' ');
  return shown;
}

// Only a count of 1 goes without the s: 0 records, 1 record, 2 records. The word may be a phrase
// whose last word takes it, such as "more problem".
std::string plural(long count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

void write(std::FILE* stream, std::string_view text) { tools::writeText(stream, text); }

// Row by row as the source is read again: a source of any size is never
// held whole, nor its table.
void writeRecords(std::FILE* stream, const FileCheck& news) {
  // Four is the length of the headings "date" and "line". A record cannot start past the last
  // line, so the digits of the line total fit each row: 12345 lines need a width of 5.
  const std::size_t dateWidth = std::max<std::size_t>(4, news.dateWidth);
  const std::size_t numberWidth = std::max<std::size_t>(4, std::to_string(news.lines).size());
  std::string heading = "\n";
  heading += padLeft("record", 6) + "  " + padLeft("line", numberWidth) + "  " +
             padRight("date", dateWidth) + "  body  title\n";
  write(stream, heading);
  long number = 0;
  std::string row;
  listRecords(news, [&](const RecordSummary& r) {
    row = padLeft(std::to_string(++number), 6) + "  " +
          padLeft(std::to_string(r.firstLine), numberWidth) + "  " + padRight(r.date, dateWidth) +
          "  " + padLeft(std::to_string(r.bodyLines), 4) + "  " + tools::visibleText(r.title);
    if (r.cutCharacters > 0) {
      row += "  [cut: " + plural(r.cutCharacters, "character") + " left out]";
    }
    row += "\n";
    write(stream, row);
  });
}

void appendProblems(std::string& out, const FileCheck& file) {
  for (const Problem& p : file.problems) {
    out += "  " + tools::visibleText(file.name);
    if (p.line > 0) out += " line " + std::to_string(p.line);
    out += p.failsRun ? ", the run fails: " : ", warning: ";
    out += p.text + "\n";
    if (!p.remedy.empty()) out += "      Remedy: " + p.remedy + "\n";
  }
  if (file.omittedProblems > 0) {
    out += "  " + tools::visibleText(file.name) + ": " +
           plural(file.omittedProblems, "more problem") + " of the kinds above.\n";
  }
}

}  // namespace

void writeReport(std::FILE* stream, const FileCheck& news, const std::vector<FileCheck>& statements,
                 const std::vector<FileCheck>& runFiles) {
  const std::string name = tools::visibleText(news.name);
  // Without a source the report is this one line, so that it cannot go on to say that no problems
  // were found.
  if (!news.found) {
    write(stream, name + ": not found.\n");
    return;
  }
  write(stream,
        name + ": " + plural(news.records, "record") + " in " + plural(news.lines, "line") + ".\n");
  if (news.records > 0) writeRecords(stream, news);

  std::string out;
  bool problems = !news.problems.empty() || news.omittedProblems > 0;
  std::string statementLines;
  for (const FileCheck& s : statements) {
    if (!s.found) continue;
    statementLines += tools::visibleText(s.name) + ": " + plural(s.lines, "statement line") + ".\n";
    problems = problems || !s.problems.empty() || s.omittedProblems > 0;
  }
  // An entry in runFiles counts by its mere presence, whereas a statement file counts only when it
  // was found and has listed or omitted problems.
  problems = problems || !runFiles.empty();
  if (!statementLines.empty()) out += "\n" + statementLines;

  if (problems) {
    out += "\nProblems:\n";
    appendProblems(out, news);
    for (const FileCheck& s : statements) appendProblems(out, s);
    for (const FileCheck& f : runFiles) appendProblems(out, f);
  } else {
    out += "\nNo problems found.\n";
  }

  write(stream, out);
}

std::string closingLine(const FileCheck& news, const std::vector<FileCheck>& statements,
                        const std::vector<FileCheck>& runFiles, const CompileCheck* compiled) {
  if (!news.found) {
    return "\nResult: no news source; a run stops at its file check and writes no bulletin.\n";
  }
  std::string out = "\nResult: ";
  if (news.failure) {
    out += "the news phase of a run fails with \"" + *news.failure + "\".";
  } else {
    out +=
        "the news phase of a run succeeds; KAVRO.ANS gets " + plural(news.records, "record") + ".";
    // In the order a run meets them: the folder's files, then the statements.
    const FileCheck* later = nullptr;
    // The first failure met is kept, so the order of this list decides which one is named: a run
    // file's comes before a statement's. After a failed news phase none is looked for.
    for (const std::vector<FileCheck>* files : {&runFiles, &statements}) {
      for (const FileCheck& f : *files) {
        if (later == nullptr && f.failure) later = &f;
      }
    }
    if (later != nullptr) {
      out += " After it the run ends with \"" + *later->failure + "\" (" +
             tools::visibleText(later->name) + ", see above).";
    }
  }

  std::vector<std::string> present;
  std::vector<std::string> failing;
  for (const FileCheck& s : statements) {
    if (!s.found) continue;
    present.push_back(tools::visibleText(s.name));
    if (s.failure) failing.push_back(tools::visibleText(s.name));
  }
  auto names = [](const std::vector<std::string>& files) {
    // front() needs at least one name; both calls below come after a test that rules out an empty
    // list.
    return files.size() == 2 ? files[0] + " and " + files[1] : files.front();
  };
  if (present.empty()) {
    out += " There is no header.mec or footer.mec";
  } else if (failing.empty()) {
    out += " The compiler knows every statement of " + names(present);
  } else {
    out += " The compiler fails on a statement of " + names(failing) + " (see above)";
  }
  // The clause above has no full stop because each branch here ends the sentence. The order
  // matters: null is ruled out before the pointer is read, and acceptance is said only when no
  // earlier branch held.
  if (compiled == nullptr) {
    out += "; the compile was not tried (kavro-check --compile tries it).\n";
  } else if (compiled->problem) {
    out += "; the compile was not tried (see above).\n";
  } else if (compiled->earlierEnd) {
    out += "; the compile was tried, and a run ends before the compiler (see above).\n";
  } else if (compiled->reportedErrors) {
    out += "; the compile was tried, and the compiler reports errors.\n";
  } else if (!compiled->wroteDisplayFile) {
    out += "; the compile was tried, and the compiler wrote no KAVRO.BBS.\n";
  } else {
    out += "; the compile was tried, and the compiler accepts the statements.\n";
  }
  return out;
}

int exitStatus(const FileCheck& news, const std::vector<FileCheck>& statements,
               const std::vector<FileCheck>& runFiles) {
  if (!news.found || news.failure) return 1;
  auto failing = [](const FileCheck& f) { return f.failure.has_value(); };
  // Warnings do not count here, nor does the compile, which checkSource adds to the status itself.
  return std::any_of(runFiles.begin(), runFiles.end(), failing) ||
                 std::any_of(statements.begin(), statements.end(), failing)
             ? 1
             : 0;
}

}  // namespace kavro::check
