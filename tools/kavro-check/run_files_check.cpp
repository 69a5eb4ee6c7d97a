#include "kavro-check/run_files_check.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "checks/findings.h"
#include "common/news_life.h"
#include "common/program_search.h"
#include "display_file/splice_names.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"
#include "platform/host_files.h"

namespace kavro::check {

namespace {

void addProblem(std::vector<FileCheck>& checks, const std::string& name, bool failsRun,
                std::string text, std::string remedy) {
  FileCheck check;
  check.name = name;
  if (failsRun) check.failure = "File not found";
  check.problems.push_back({0, failsRun, std::move(text), std::move(remedy)});
  checks.push_back(std::move(check));
}

/// A tool file that is there but that the interpreter passes by.
void checkTool(std::vector<FileCheck>& checks, const std::string& in, const std::string& name,
               std::string_view program, std::string_view step) {
  // As the interpreter looks: the first spelling this user may execute.
  std::vector<host::Entry> entries = host::matchingEntries(in + name);
  std::erase_if(entries, [](const host::Entry& e) { return e.kind != host::EntryKind::Ordinary; });
  if (entries.empty() || tools::runnableSpelling(in + name)) return;
  const std::string& path = entries.front().path;
  addProblem(checks, path, true,
             "The tool file is there but cannot be run (this user may not execute it), so the "
             "interpreter passes it by, and a run of " +
                 std::string(program) + " ends at its " + std::string(step) +
                 " run with \"File not found\".",
             "Make it executable if it is a program for this system: chmod u+x " + fileWord(path) +
                 "; else move it away and let kavro-init put the tool there: mv " + fileWord(path) +
                 " " + fileWord(path + ".old") + " && kavro-init " +
                 fileWord(in.empty() ? std::string(".") : in));
}

/// A run writes KAVRO.ANS first and KAVRO.BBS last: a KAVRO.ANS newer than
/// KAVRO.BBS is from a run that did not get that far.
void checkUnfinishedRun(std::vector<FileCheck>& checks, const std::string& in) {
  host::Lookup list = host::lookUp(in + "KAVRO.ANS");
  host::Lookup display = host::lookUp(in + "KAVRO.BBS");
  struct stat listStat {};
  struct stat displayStat {};
  if (list.file && display.file && ::stat(list.file->path.c_str(), &listStat) == 0 &&
      ::stat(display.file->path.c_str(), &displayStat) == 0 &&
      std::pair(listStat.st_mtim.tv_sec, listStat.st_mtim.tv_nsec) >
          std::pair(displayStat.st_mtim.tv_sec, displayStat.st_mtim.tv_nsec)) {
    addProblem(checks, list.file->path, false,
               "KAVRO.ANS is newer than KAVRO.BBS: the last run ended before the compiler "
               "finished (see MECCA.LOG); callers still get the earlier bulletin.",
               "Mend what ended that run (the run's own failure line, or MECCA.LOG and "
               "ANS2MEC.LOG beside it, say what), then run again.");
  }
}

/// Left by a run that was stopped while it spliced header.mec: KAVRO.MEC
/// was renamed to KAVRO.TMP, and HEADER.TMP is the header's copy that the
/// converted lines are appended to.
void checkSpliceLeftovers(std::vector<FileCheck>& checks, const std::string& in) {
  host::Lookup converted = host::lookUp(in + asciiUpper(splice::kConvertedFile));
  host::Lookup copy = host::lookUp(in + asciiUpper(splice::kHeaderCopy));
  const bool header = host::lookUp(in + std::string(splice::kHeaderFile)).file.has_value();
  auto wayBack = [](const std::string& path) {
    return "Nothing in it is lost: a run makes it again from NEWS.TXT (and the board keeps its "
           "earlier KAVRO.BBS till then). Delete it and run again: rm " +
           fileWord(path);
  };
  if (converted.file) {
    addProblem(checks, converted.file->path, header,
               "Left by a run that was stopped while it spliced header.mec: it holds that run's "
               "converted bulletin (its KAVRO.MEC, renamed), without the header. " +
                   std::string(header ? "Every run ends at the splice"
                                      : "Once there is a header.mec, every run ends at the "
                                        "splice") +
                   " with \"File already exists\" while it is there.",
               wayBack(converted.file->path));
    if (header) checks.back().failure = "File already exists";
  }
  if (copy.file) {
    std::string after = ", perhaps with part of the converted bulletin after it";
    if (!converted.file) {
      after = " with the whole converted bulletin after it, but without \"";
      after += splice::kClosingStatement;
      after += "\" and the footer";
    }
    addProblem(checks, copy.file->path, false,
               "Left by a run that was stopped while it spliced header.mec: it holds the copy of "
               "header.mec" +
                   after + ". The next run's copy replaces it.",
               wayBack(copy.file->path));
  }
}

/// The life spans of kavro-edit --today: an item changed by hand no longer
/// matches its line, and is kept where it is; no run reads these files.
void checkLifeSpans(std::vector<FileCheck>& checks, const std::string& in) {
  const std::vector<std::string> life = tools::lifeFindings(in);
  if (life.empty()) return;
  FileCheck check;
  check.name = tools::NewsFolder(in).life;
  const std::string named = tools::NewsFolder::shown(check.name) + " ";
  for (const std::string& line : life) {
    // The report names the file already.
    check.problems.push_back(
        {0, false, line.starts_with(named) ? line.substr(named.size()) : line,
         "Nothing is lost while it stays so. Undo the change, or put the identity that "
         "kavro-edit --list --json shows for the item in the line; or delete the line, and "
         "the item stays as a plain one."});
  }
  checks.push_back(std::move(check));
}

}  // namespace

std::vector<FileCheck> checkRunFiles(std::string_view folder) {
  std::vector<FileCheck> checks;
  const std::string in(folder);
  checkUnfinishedRun(checks, in);
  // In the order a run meets them, so that the first failure is the run's.
  for (const BuildVariant* variant : {&dosVariant(), &os2Variant()}) {
    checkTool(checks, in, converterFile(*variant), variant->programName, "converter");
  }
  checkSpliceLeftovers(checks, in);
  for (const BuildVariant* variant : {&dosVariant(), &os2Variant()}) {
    checkTool(checks, in, compilerFile(*variant), variant->programName, "compiler");
  }
  checkLifeSpans(checks, in);
  return checks;
}

}  // namespace kavro::check
