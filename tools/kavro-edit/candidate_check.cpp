#include "kavro-edit/candidate_check.h"

#include "kavro-check/findings.h"
#include "kavro-check/news_check.h"
#include "kavro-check/statement_check.h"
#include "kavro-check/visible_text.h"
#include "platform/ascii_text.h"

namespace kavro::edit {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string leafOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

SourceKind sourceKindOf(std::string_view name) {
  const std::string leaf = asciiUpper(leafOf(name));
  if (leaf == "HEADER.MEC") return SourceKind::Header;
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
      {check::visibleText(result.name), check::visibleText(shownName)},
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
  return findings;
}

std::string describeFindings(const std::vector<Finding>& findings, std::string_view shownName) {
  std::string out;
  const std::string name = check::visibleText(shownName);
  for (const Finding& finding : findings) {
    out += "  " + name;
    if (finding.line > 0) out += " line " + std::to_string(finding.line);
    out += !finding.failsRun ? ", warning: "
           : finding.blocks  ? ", the run fails: "
                             : ", the run fails, with or without this edit: ";
    // The checker's words show the file's bytes already as the screen does.
    out += finding.text + "\n";
    if (!finding.remedy.empty()) out += "      Remedy: " + finding.remedy + "\n";
  }
  return out;
}

}  // namespace kavro::edit
