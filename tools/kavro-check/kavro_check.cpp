// kavro-check: says, before a run, what the run will make of the news source.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/compile_check.h"
#include "checks/file_fix.h"
#include "checks/news_check.h"
#include "checks/statement_check.h"
#include "common/news_folder_lock.h"
#include "common/tool_main.h"
#include "display_file/splice_names.h"
#include "kavro-check/check_report.h"
#include "kavro-check/run_files_check.h"
#include "platform/ascii_text.h"
#include "platform/build_variant.h"
#include "platform/path_text.h"

namespace {

using kavro::tools::writeText;

// What is promised here is kept further down: parseOptions has to accept each option named, and
// checkSource has to return the statuses as described.
constexpr std::string_view kUsage =
    "usage: kavro-check [--fix [--replace] [--from utf-8|cp437] [--no-wait]]\n"
    "                   [--compile [--os2]] [FILE]\n"
    "Reads FILE (default: NEWS.TXT in the current folder) as a run of kavrodos or\n"
    "kavroos2 reads its news source, lists the records as the bulletin will show\n"
    "them and every problem with its remedy, and checks header.mec and footer.mec\n"
    "beside it. Exit status 0 when the run's news phase succeeds, 1 when it fails,\n"
    "2 for a usage error. Writes no file, unless:\n"
    "--fix first mends the three files in place: line ends to CR LF, UTF-8 text to\n"
    "code page 437, each change listed; the previous file kept as its .BAK. A file\n"
    "with a character that code page 437 cannot hold is left as it is (exit status\n"
    "1); --replace: such a character takes what kavro-edit proposes (\"-\" for\n"
    "\"—\"), each listed, unless nothing is proposed for it. A file of valid\n"
    "UTF-8 with CR LF line ends and only box glyphs is taken for code page 437;\n"
    "--from utf-8 says it is UTF-8, --from cp437 that every file is code page 437.\n"
    "It waits while another program writes in the folder; --no-wait: it ends at\n"
    "once with status 75 instead.\n"
    "--compile also tries the folder's compiler (MECCA.EXE) on header.mec and\n"
    "footer.mec, in a temporary folder, started as a run starts it; exit status 1\n"
    "when it reports an error. --os2: the OS/2 program's compiler, MECCAP.EXE.\n";

/// What the command line asks for.
struct CheckOptions {
  // Holds no name or exactly one non-empty name once parseOptions has returned Run; none stands
  // for NEWS.TXT in the current folder.
  std::vector<std::string> names;
  bool fix = false;
  bool compile = false;
  bool os2 = false;
  bool noWait = false;
  bool replace = false;
  // Unset means that --from was not given, which parseOptions must know to refuse it without
  // --fix; fixSource turns unset into Guess.
  std::optional<kavro::check::MendRules::From> from;
};

enum class Parsed { Run, Help, Wrong };

// Fills o in one pass and checks the combination afterwards, so options may come in any order and
// also after the file name. A help request or an unknown option ends the pass at once, so o is
// complete only after Run.
Parsed parseOptions(int argc, char** argv, CheckOptions& o) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      return Parsed::Help;
    } else if (options && argument == "--fix") {
      o.fix = true;
    } else if (options && argument == "--from" && i + 1 < argc) {
      // Takes the next argument as the value and steps past it. A --from at the very end fails the
      // i + 1 test above, falls through to the unknown options and is Wrong.
      const std::string value = kavro::asciiLower(argv[++i]);
      using From = kavro::check::MendRules::From;
      if (value == "utf-8" || value == "utf8") {
        o.from = From::Utf8;
      } else if (value == "cp437" || value == "437") {
        o.from = From::Cp437;
      } else {
        return Parsed::Wrong;
      }
    } else if (options && argument == "--replace") {
      o.replace = true;
    } else if (options && argument == "--no-wait") {
      o.noWait = true;
    } else if (options && argument == "--compile") {
      o.compile = true;
    } else if (options && argument == "--os2") {
      o.os2 = true;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      return Parsed::Wrong;
    } else {
      // A lone dash also arrives here, and after "--" so do words such as --fix, which are then
      // file names.
      o.names.emplace_back(argument);
    }
  }
  // Options that would have no effect are refused instead of ignored: --os2 without --compile, and
  // --no-wait, --replace or --from without --fix.
  if (o.names.size() > 1 || (o.names.size() == 1 && o.names.front().empty()) ||
      (o.os2 && !o.compile) || ((o.noWait || o.replace || o.from) && !o.fix)) {
    return Parsed::Wrong;
  }
  return Parsed::Run;
}

/// --fix, under the folder's writer lock; whether every file was mended.
bool fixSource(const CheckOptions& options, const std::string& source) {
  using namespace kavro::check;
  // Another writer's files are read and replaced only once it is done.
  const std::string lockFolder =
      source.find('/') == std::string::npos ? std::string(".") : kavro::folderPartOf(source);
  kavro::host::FolderLock lock =
      kavro::tools::lockNewsFolder("kavro-check", lockFolder, options.noWait);
  const FixReport fixed =
      fixFiles(source, options.replace, options.from.value_or(MendRules::From::Guess));
  // The lock is given up before the text is written, so a slow reader of standard output does not
  // hold up other writers in the folder.
  lock.unlock();
  writeText(stdout, fixed.text + "\n");
  return fixed.allMended;
}

}  // namespace

int checkSource(int argc, char** argv) {
  CheckOptions options;
  const Parsed parsed = parseOptions(argc, argv, options);
  if (parsed != Parsed::Run) {
    writeText(parsed == Parsed::Help ? stdout : stderr, kUsage);
    return parsed == Parsed::Help ? 0 : 2;
  }
  const std::string source = options.names.empty() ? "NEWS.TXT" : options.names.front();

  using namespace kavro::check;
  // Mending comes before the checks so that they read the files as mended. A refusal does not stop
  // them; it only raises the status near the end.
  const bool notAllMended = options.fix && !fixSource(options, source);
  FileCheck news = checkNews(source);
  std::vector<FileCheck> statements;
  std::vector<FileCheck> runFiles;
  const std::string folder = kavro::folderPartOf(source);
  // Without a source both lists stay empty, and exitStatus gives 1 from the news alone.
  if (news.found) {
    statements.push_back(
        checkStatements(folder + std::string(kavro::splice::kHeaderFile), true, news.name));
    statements.push_back(
        checkStatements(folder + std::string(kavro::splice::kFooterFile), false, news.name));
    runFiles = checkRunFiles(folder);
  }
  writeReport(stdout, news, statements, runFiles);
  int status = exitStatus(news, statements, runFiles);
  // Only here does the check start a program.
  std::optional<CompileCheck> compiled;
  if (options.compile) {
    // Empties the buffer before the compile starts, so that the report is not held back while the
    // compiler runs.
    kavro::tools::flushText(stdout);
    compiled = compileStatements(folder, options.os2 ? kavro::os2Variant() : kavro::dosVariant());
    writeText(stdout, formatCompileCheck(*compiled));
    // From here on the status is only raised to 1 and not set back, so a good compile cannot cover
    // a failed check.
    if (compiled->failed()) status = 1;
  }
  writeText(stdout, closingLine(news, statements, runFiles, compiled ? &*compiled : nullptr));
  // A file --fix refused stays as it was: the step did not do its work.
  if (notAllMended) status = 1;
  kavro::tools::flushText(stdout);
  return status;
}

// An exception that leaves checkSource ends in the same status 2 as a usage error.
int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-check", checkSource, argc, argv);
}
