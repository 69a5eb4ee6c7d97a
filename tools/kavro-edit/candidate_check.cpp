/*
 * Runs the checker that suits a file's name on an edited copy, and turns its problems into
 * findings worded with the name the user knows. For news that the checker does not fail, warnings
 * on cut titles are added and sorted in by line. The findings are then laid out as indented text,
 * broken at 80 columns.
 */
#include "kavro-edit/candidate_check.h"

#include <algorithm>

#include "checks/findings.h"
#include "checks/news_check.h"
#include "checks/statement_check.h"
#include "common/visible_text.h"
#include "console/utf8.h"
#include "display_file/splice_names.h"
#include "platform/ascii_text.h"
#include "platform/path_text.h"

namespace kavro::edit {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched words
// ends too: "a" to "aa" in "a" gives "aa" and resumes at 2. An empty search text would match
// everywhere, hence the early return.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Case does not matter. The header is tested first because its name ends in .MEC as well; a name
// that fits neither test is taken as news.
SourceKind sourceKindOf(std::string_view name) {
  const std::string leaf = asciiUpper(leafOf(name));
  if (leaf == asciiUpper(splice::kHeaderFile)) return SourceKind::Header;
  if (leaf.ends_with(".MEC")) return SourceKind::Footer;
  return SourceKind::News;
}

std::vector<Finding> checkCandidate(const std::string& candidatePath, SourceKind kind,
                                    std::string_view shownName) {
  check::FileCheck result = kind == SourceKind::News
                                ? check::checkNews(candidatePath)
                                : check::checkStatements(candidatePath, kind == SourceKind::Header);
  // The checker names the file it read, in the visible forms its words
  // use; the operator knows it by its own name.
  const std::pair<std::string, std::string> names[] = {
      {check::fileWord(result.name), check::fileWord(shownName)},
      {tools::visibleText(result.name), tools::visibleText(shownName)},
  };
  std::vector<Finding> findings;
  for (check::Problem& problem : result.problems) {
    Finding finding{problem.line, problem.failsRun, problem.failsRun && problem.line > 0,
                    std::move(problem.text), std::move(problem.remedy)};
    for (std::string* words : {&finding.text, &finding.remedy}) {
      for (const auto& [from, to] : names) replaceAll(*words, from, to);
    }
    findings.push_back(std::move(finding));
  }
  if (kind == SourceKind::News && !result.failure) {
    check::listRecords(result, [&](const check::RecordSummary& record) {
      if (record.cutCharacters <= 0) return;
      findings.push_back(
          {record.firstLine + 1, false, false,
           "The title is too long for its box: the bulletin shows " + check::quote(record.title) +
               ", " + check::plural(record.cutCharacters, "character") + " left out.",
           "Shorten the title by " + check::plural(record.cutCharacters, "character") + "."});
    });
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
  }
  return findings;
}

std::string describeFindings(const std::vector<Finding>& findings, std::string_view shownName) {
  std::string out;
  const std::string name = tools::visibleText(shownName);
  for (const Finding& finding : findings) {
    std::string line = "  " + name;
    if (finding.line > 0) line += " line " + std::to_string(finding.line);
    line += !finding.failsRun ? ", warning: "
            : finding.blocks  ? ", the run fails: "
                              : ", the run fails, with or without this edit: ";
    // The checker's words show the file's bytes already as the screen does.
    out += wrapped(line + finding.text, 6);
    // Six spaces and "Remedy: " make 14 columns, so continued lines start under the remedy's first
    // word.
    if (!finding.remedy.empty()) out += wrapped("      Remedy: " + finding.remedy, 14);
  }
  return out;
}

std::string wrapped(std::string_view line, std::size_t indent) {
  constexpr std::size_t kColumns = 80;
  // For a line of spaces alone the search finds nothing, and min makes the whole line the lead.
  const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
  std::string out;
  std::string current(line.substr(0, lead));
  bool first = true;  // no word on this line yet
  // Words between single spaces, so that spaces in a row stay as they are.
  for (std::size_t start = lead; start <= line.size();) {
    // Two spaces in a row give an empty word between them, which is added with its own space, so
    // the gap survives.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const std::string_view word = line.substr(start, end - start);
    // Characters count, not bytes, and the 1 is the space between: 74 characters and a word of 5
    // make 80 and stay together, a word of 6 moves to the next line. The first word is placed
    // whatever its length.
    if (!first && utf8Characters(current) + 1 + utf8Characters(word) > kColumns) {
      out += current + "\n";
      current = std::string(indent, ' ');
    } else if (!first) {
      current += ' ';
    }
    current += word;
    first = false;
    start = end + 1;
  }
  return out + current + "\n";
}

}  // namespace kavro::edit
