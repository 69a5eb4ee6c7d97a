// kavro-edit: edits the news source, header.mec or footer.mec in a UTF-8
// editor, or adds one item to the news, and installs only what checks.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/tool_main.h"
#include "kavro-edit/candidate_check.h"
#include "kavro-edit/edit_session.h"
#include "kavro-edit/news_item.h"

namespace {

using kavro::tools::writeText;

constexpr std::string_view kUsage =
    "usage: kavro-edit [--no-wait] [FILE]\n"
    "       kavro-edit --add TITLE [--date YYYY-MM-DD] [--last] [--no-wait] [FILE]\n"
    "Edits FILE (default: NEWS.TXT in the current folder; also header.mec or\n"
    "footer.mec) as UTF-8 text in $VISUAL, else $EDITOR, else vi, and installs\n"
    "it again in code page 437 with CR LF line ends once it checks; the previous\n"
    "file is kept with the extension .BAK. --add puts a new item first (last\n"
    "with --last), its body read from standard input, or typed in the editor at\n"
    "a terminal; the date is today unless given. While another program writes in\n"
    "the folder it waits, or with --no-wait ends with status 75. Exit status 0\n"
    "when the file is installed or unchanged, 1 when it stays as it was, 2 for a\n"
    "usage error.\n";

int usageError(std::string_view why = "") {
  if (!why.empty())
    std::fprintf(stderr, "kavro-edit: %.*s\n", static_cast<int>(why.size()), why.data());
  writeText(stderr, kUsage);
  return 2;
}

}  // namespace

int editFile(int argc, char** argv) {
  using namespace kavro::edit;
  EditRequest request;
  bool named = false;
  bool options = true;
  bool dated = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      writeText(stdout, kUsage);
      return 0;
    } else if (options && argument == "--add") {
      if (++i == argc) return usageError("--add needs a title");
      request.add = true;
      request.title = argv[i];
    } else if (options && argument == "--date") {
      if (++i == argc) return usageError("--date needs a date");
      request.date = parseIsoDate(argv[i]);
      if (!request.date) return usageError("the date is written YYYY-MM-DD, as in 2026-12-24");
      dated = true;
    } else if (options && argument == "--last") {
      request.last = true;
    } else if (options && argument == "--no-wait") {
      request.noWait = true;
    } else if ((options && argument.size() > 1 && argument.front() == '-') || named ||
               argument.empty()) {
      return usageError();
    } else {
      request.name = std::string(argument);
      named = true;
    }
  }
  if (!request.add && (dated || request.last)) return usageError("--date and --last go with --add");
  if (request.add) {
    if (request.title.find_first_of("\r\n") != std::string::npos) {
      return usageError("the title is one line");
    }
    if (sourceKindOf(request.name) != SourceKind::News) {
      return usageError("--add adds to a news file, not to " + request.name);
    }
  }
  return runEdit(request);
}

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-edit", editFile, argc, argv);
}
