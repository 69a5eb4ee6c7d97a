// kavro-edit: edits the news source, header.mec or footer.mec in a UTF-8
// editor, or adds one item to the news, and installs only what checks.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/news_item.h"
#include "common/tool_main.h"
#include "kavro-edit/candidate_check.h"
#include "kavro-edit/day_turn.h"
#include "kavro-edit/edit_session.h"
#include "kavro-edit/item_list.h"
#include "kavro-edit/life_edit.h"
#include "platform/ascii_text.h"
#include "platform/path_text.h"

namespace {

using kavro::tools::writeText;

constexpr std::string_view kUsage =
    "usage: kavro-edit [--no-wait] [FILE]\n"
    "       kavro-edit --add TITLE [--date YYYY-MM-DD] [--last] [--no-wait]\n"
    "                  [--from YYYY-MM-DD] [--until YYYY-MM-DD | --days N] [FILE]\n"
    "       kavro-edit --today [--date YYYY-MM-DD] [--no-wait] [FOLDER]\n"
    "       kavro-edit --list [--json] [FOLDER]\n"
    "       kavro-edit [--keep N|none] [--max-age DAYS|none] [--no-wait] [FOLDER]\n"
    "Edits FILE (default: NEWS.TXT in the current folder; also header.mec or\n"
    "footer.mec) as UTF-8 text in $VISUAL, else $EDITOR, else vi, and installs\n"
    "it again in code page 437 with CR LF line ends once it checks; the previous\n"
    "file is kept with the extension .BAK. --add puts a new item first (last\n"
    "with --last), its body read from standard input, or typed in the editor at\n"
    "a terminal; the date is today unless given. While another program writes in\n"
    "the folder it waits, or with --no-wait ends with status 75. Exit status 0\n"
    "when the file is installed or unchanged, 1 when it stays as it was, 2 for a\n"
    "usage error. --from, --until and --days give the item a life span (NEWS.LIF);\n"
    "one whose first day has not come waits in NEWS.PND. --today makes the day's\n"
    "turn: waiting items come in, expired ones and those the standing rules\n"
    "(--keep, --max-age) send away go to NEWS.OLD. --list lists every item.\n";

// Returns the exit status 2, so that a caller can say what is wrong and leave in one return.
// Without a reason only the usage text is printed.
int usageError(std::string_view why = "") {
  if (!why.empty())
    std::fprintf(stderr, "kavro-edit: %.*s\n", static_cast<int>(why.size()), why.data());
  writeText(stderr, kUsage);
  return 2;
}

/// A number from 1 to 99999 (or "none", 0), -1 for anything else.
int countArgument(std::string_view text, bool noneToo) {
  // 0 is free to mean a dropped rule, because a written 0 is refused below.
  if (noneToo && text == "none") return 0;
  // Five digits at most keep stoi within int. "99999" passes, "100000", "-3" and "1.5" do not, and
  // "00000" passes here but fails the test for less than 1.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
    return -1;
  }
  const int value = std::stoi(std::string(text));
  return value < 1 ? -1 : value;
}

/// What the command line says, each option on its own.
struct CommandLine {
  kavro::edit::EditRequest request;
  // Set once a FILE or FOLDER is given: a second one is then refused, and without one the folder
  // modes work in ".".
  bool named = false;
  bool dated = false;
  // The life spans, the turn of the day, the list and the standing rules.
  kavro::edit::LifeRequest life;
  bool spanned = false;
  bool turn = false;
  bool list = false;
  bool json = false;
  // Empty where the option was not given, which leaves that rule alone.
  std::optional<int> keep;  // 0: the rule dropped
  std::optional<int> maxAge;
};

/// Reads the options; the status to end with (help, a usage error), or
/// nullopt to go on.
std::optional<int> readCommandLine(int argc, char** argv, CommandLine& line) {
  kavro::edit::EditRequest& request = line.request;
  bool options = true;
  // Arguments are taken left to right, and the first error or --help ends the reading; a repeated
  // option overwrites its earlier value. How the options go together is left to editFile.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // After "--" every argument is a name, so a file such as "-x" can be given.
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      writeText(stdout, kUsage);
      return 0;
    } else if (options && argument == "--add") {
      // The next argument is the title whatever it looks like, so a title may begin with a dash.
      if (++i == argc) return usageError("--add needs a title");
      request.add = true;
      request.title = argv[i];
    } else if (options && argument == "--date") {
      if (++i == argc) return usageError("--date needs a date");
      request.date = kavro::tools::parseIsoDate(argv[i]);
      if (!request.date) return usageError("the date is written YYYY-MM-DD, as in 2026-12-24");
      line.dated = true;
    } else if (options && (argument == "--from" || argument == "--until")) {
      if (++i == argc) return usageError(std::string(argument) + " needs a date");
      std::optional<kavro::tools::CalendarDate> day = kavro::tools::parseIsoDate(argv[i]);
      if (!day) return usageError("the date is written YYYY-MM-DD, as in 2026-12-24");
      (argument == "--from" ? line.life.from : line.life.until) = day;
      line.spanned = true;
    } else if (options && argument == "--days") {
      // The increment comes first, and the short circuit keeps argv[argc] from being read as a
      // number.
      if (++i == argc || countArgument(argv[i], false) < 0) {
        return usageError("--days needs a number of days");
      }
      line.life.days = countArgument(argv[i], false);
      line.spanned = true;
    } else if (options && (argument == "--keep" || argument == "--max-age")) {
      if (++i == argc || countArgument(argv[i], true) < 0) {
        return usageError(std::string(argument) + " needs a number from 1 to 99999, or none");
      }
      (argument == "--keep" ? line.keep : line.maxAge) = countArgument(argv[i], true);
    } else if (options && argument == "--today") {
      line.turn = true;
    } else if (options && argument == "--list") {
      line.list = true;
    } else if (options && argument == "--json") {
      line.json = true;
    } else if (options && argument == "--last") {
      request.last = true;
    } else if (options && argument == "--no-wait") {
      request.noWait = true;
    } else if ((options && argument.size() > 1 && argument.front() == '-') || line.named ||
               argument.empty()) {
      // Reached for an unknown option, a second name or an empty argument. A lone "-" is not an
      // option and counts as a name.
      return usageError();
    } else {
      request.name = std::string(argument);
      line.named = true;
    }
  }
  return std::nullopt;
}

/// An item with a life span: checked, then added.
int addSpanned(const CommandLine& line) {
  const kavro::edit::LifeRequest& life = line.life;
  // Without --from the span starts today, so --until alone must not lie before today. The same day
  // for both is allowed and makes a span of one day.
  const long first = kavro::tools::dayNumber(life.from.value_or(kavro::tools::today()));
  if (life.until && kavro::tools::dayNumber(*life.until) < first) {
    return usageError("the last day (--until) is before the first (--from)");
  }
  // addWithLife takes the news, waiting and life files from the folder of this name, so another
  // file name would not be the one it works on. Letter case is free: "news.txt" passes.
  if (kavro::asciiUpper(kavro::leafOf(line.request.name)) != "NEWS.TXT")
    return usageError("a life span is for an item of NEWS.TXT");
  return kavro::edit::addWithLife(line.request, life);
}

}  // namespace

// Checks how the options go together, then hands over to one mode. The modes leave in a fixed
// order: --today, --list, the rules, and last the add or the plain edit, so a check placed after a
// mode's return does not bind that mode.
int editFile(int argc, char** argv) {
  using namespace kavro::edit;
  CommandLine line;
  if (const std::optional<int> status = readCommandLine(argc, argv, line)) return *status;
  const EditRequest& request = line.request;
  // For --today, --list and the rules the name is a folder; an edit without a name keeps the
  // request's default of NEWS.TXT.
  const std::string folder = line.named ? request.name : ".";
  const bool rules = line.keep || line.maxAge;
  // Zero is allowed and means a plain edit. --keep and --max-age together count as one mode.
  if ((line.turn ? 1 : 0) + (line.list ? 1 : 0) + (rules ? 1 : 0) + (request.add ? 1 : 0) > 1) {
    return usageError("--add, --today, --list and the rules go one at a time");
  }
  if (line.json && !line.list) return usageError("--json goes with --list");
  if (line.spanned && !request.add) return usageError("--from, --until and --days go with --add");
  if (line.life.until && line.life.days) return usageError("--until or --days, not both");
  if ((line.turn || line.list || rules) && request.last) {
    return usageError("--last goes with --add");
  }
  if (line.turn) return runToday(folder, request.date, request.noWait);
  if (line.dated && !request.add) return usageError("--date goes with --add or --today");
  if (line.list) {
    if (request.noWait) return usageError("--list only reads, and never waits");
    return runList(folder, line.json);
  }
  if (rules) return setRules(folder, line.keep, line.maxAge, request.noWait);
  if (!request.add && (line.dated || request.last)) {
    return usageError("--date and --last go with --add");
  }
  if (request.add) {
    // A line break would move the rest of the title into the body, since a record's title is just
    // its second line.
    if (request.title.find_first_of("\r\n") != std::string::npos) {
      return usageError("the title is one line");
    }
    if (sourceKindOf(request.name) != SourceKind::News) {
      return usageError("--add adds to a news file, not to " + request.name);
    }
  }
  if (line.spanned) return addSpanned(line);
  return runEdit(request);
}

int main(int argc, char** argv) {
  return kavro::tools::guardedMain("kavro-edit", editFile, argc, argv);
}
