/*
 * Puts together in memory the KAVRO.MEC a run would make, with a fixed text for the bulletin, and
 * reports what the compiler would say of the checked header or footer. BracketCheck::run joins the
 * parts and keeps the checked file's range in own_. While tools::readMecca reads the joined text,
 * it hands each word to take, which collects labels and checks file names. Only after that does
 * say turn the issues inside own_ into findings, because its suggestions and its `goto' warning
 * need the complete list of labels.
 */
#include "checks/bracket_check.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "common/colour_names.h"
#include "common/mecca_reader.h"
#include "common/tool_files.h"
#include "common/visible_text.h"
#include "display_file/splice_names.h"
#include "files/text_channel.h"
#include "platform/host_files.h"
#include "platform/path_text.h"

namespace kavro::check {
namespace {

using tools::MeccaIssue;
using tools::MeccaWord;

/// The converter's text stands for the bulletin.
constexpr std::string_view kBulletin = "KAVRO news\r\n";
constexpr int kChannel = 1;
constexpr std::size_t kMostNames = 3;

/// The bulletin, then the run's closing statement.
void appendBulletin(std::string& source) {
  source += kBulletin;
  source += splice::kClosingStatement;
  source += "\r\n";
}

/// One statement file's place in the KAVRO.MEC made of it, and where each
/// of its lines (as the run counts them) begins there.
struct Placed {
  // `begin` and `end` form a half-open range of offsets into the whole source, while `lineStarts`
  // are relative to `begin`.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::size_t> lineStarts;
};

/// Where an append channel starts writing after the header's copy: at the
/// first 0x1A of its last 128 bytes, else at its end.
std::string_view keptOfHeader(std::string_view bytes) {
  // In a header of 300 bytes the search starts at offset 172, so a 0x1A at offset 100 does not
  // count and is kept as data.
  const std::size_t tail = bytes.size() > 128 ? bytes.size() - 128 : 0;
  const std::size_t mark = bytes.find('\x1A', tail);
  return bytes.substr(0, mark == std::string_view::npos ? bytes.size() : mark);
}

// A line ends at a CR, together with an LF right after it; an LF alone starts no new line.
// "A\r\nB" gives the starts 0 and 3, and a CR LF at the very end adds none.
Placed placeHeader(std::string& source, std::string_view bytes) {
  Placed placed{source.size(), 0, {0}};
  const std::string_view kept = keptOfHeader(bytes);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] != '\r') continue;
    if (i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
    if (i + 1 < kept.size()) placed.lineStarts.push_back(i + 1);
  }
  source += kept;
  placed.end = source.size();
  return placed;
}

// The lines "ab" and "c" give the starts 0 and 4 and a length of 7. A footer without lines has no
// starts at all, but its range is then empty, so no offset in it is ever looked up.
Placed placeFooter(std::string& source, const std::vector<std::string>& lines) {
  Placed placed{source.size(), 0, {}};
  for (const std::string& line : lines) {
    placed.lineStarts.push_back(source.size() - placed.begin);
    source += line;
    source += "\r\n";
  }
  placed.end = source.size();
  return placed;
}

// No value means that the file could not be read: run then gives up on a checked header, but
// merely leaves out a header that is the other file.
std::optional<std::string> headerBytes(const std::string& path) {
  try {
    return tools::readFile(path);
  } catch (const RunFailure&) {
    return std::nullopt;
  }
}

std::vector<std::string> footerLines(const std::string& path) {
  std::vector<std::string> lines;
  try {
    openInput(path, kChannel);
    std::string line;
    while (!atEnd(kChannel)) {
      readLineInto(kChannel, line);
      lines.push_back(line);
    }
  } catch (const RunFailure&) {
    // The lines read so far: the header's check goes on with them, and
    // footer.mec's own check tells why the rest does not read.
  }
  // Stands after the catch so that it runs whether the reading finished or failed.
  closeAllQuietly();
  return lines;
}

// The number of single-character insertions, deletions and replacements that turn one word into
// the other, worked out in one row. Before step i, row[j] is the distance from the first i - 1
// characters of `a` to the first j of `b`. `diagonal` saves the value that the step before
// overwrote. "rad" and "red" are 1 apart.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string named(std::string_view word) {
  std::string text = "`";
  text += tools::visibleText(word);
  text += "'";
  return text;
}

// The text starts with a space because it is added to a finished sentence. Three names read " Did
// you mean `a', `b' or `c'?", and without names nothing is added.
std::string didYouMean(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = " Did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    text += named(names[i]);
  }
  return text + "?";
}

/// The colour names nearest to a word that should be one.
std::vector<std::string> nearestColours(std::string_view word) {
  std::vector<std::string> colours;
  // For an empty word, size() - 1 would wrap round to a huge number and the limit below would
  // become 2.
  if (word.empty()) return colours;
  // Words of one or two characters allow no edit, three or four allow one, and longer ones two.
  std::size_t best = std::min<std::size_t>(2, (word.size() - 1) / 2);
  for (std::string_view colour : tools::kColourNames) {
    const std::size_t distance = editDistance(word, colour);
    if (distance > best) continue;
    // A nearer colour throws out those found so far and lowers the limit, so the list holds only
    // colours at the same, smallest distance, in table order.
    if (distance < best) colours.clear();
    best = distance;
    if (colours.size() < kMostNames) colours.emplace_back(colour);
  }
  return colours;
}

// Serves for a single run, as labels_ is never cleared. It keeps references to the findings and
// the path, which must outlive it.
class BracketCheck {
 public:
  BracketCheck(Findings& findings, const std::string& path, bool isHeader)
      : findings_(findings), path_(path), isHeader_(isHeader), folder_(folderPartOf(path)) {}

  // `lines` matter only for a footer. A header is read again as bytes, since its copy keeps the
  // line ends as they are and stops at an end mark.
  void run(const std::vector<std::string>& lines) {
    const std::string other =
        folder_ + std::string(isHeader_ ? splice::kFooterFile : splice::kHeaderFile);
    const host::Lookup sibling = host::lookUp(other);
    std::string source;
    Placed own;
    if (isHeader_) {
      const std::optional<std::string> bytes = headerBytes(path_);
      if (!bytes) return;
      own = placeHeader(source, *bytes);
      appendBulletin(source);
      // The footer is added for the labels it defines; its own issues lie outside own_ and are not
      // told here.
      if (sibling.file) placeFooter(source, footerLines(sibling.file->path));
    } else {
      if (sibling.file) {
        if (const std::optional<std::string> bytes = headerBytes(sibling.file->path)) {
          placeHeader(source, *bytes);
        }
      }
      appendBulletin(source);
      own = placeFooter(source, lines);
    }
    // Must be set before readMecca starts, because take compares offsets with it during the
    // reading.
    own_ = own;
    const std::vector<MeccaIssue> issues = tools::readMecca(
        source, [](char) {}, [&](const MeccaWord& word) { take(word); });
    if (isHeader_) {
      // A bracket the header leaves open takes in the bulletin after it: what
      // the compiler then says of the bulletin's words comes of the header.
      const std::vector<MeccaIssue> alone = tools::readMecca(
          std::string_view(source).substr(0, own_.end), [](char) {}, [](const MeccaWord&) {});
      // The header begins at offset 0, so the text up to own_.end is the header alone, and a
      // bracket left open there shows even if something later closes it. The first such bracket is
      // the only issue told, in place of all those from the joined text.
      for (const MeccaIssue& issue : alone) {
        if (issue.kind == MeccaIssue::Kind::UnclosedBracket) return say(issue);
      }
    }
    for (const MeccaIssue& issue : issues) {
      if (issue.at >= own_.begin && issue.at < own_.end) say(issue);
    }
  }

 private:
  void take(const MeccaWord& word) {
    if (word.kind == MeccaWord::Kind::LabelDefinition) labels_.push_back(word.text);
    // Labels were taken from the whole source above, but file names are checked only in the
    // checked file, the one range for which line and column can be worked out. The statement is
    // read only once the word is known to be an argument.
    if (word.kind != MeccaWord::Kind::Argument || word.at < own_.begin || word.at >= own_.end) {
      return;
    }
    const std::string_view statement = word.statement->name;
    if (statement != "copy" && statement != "include") return;
    // The compiler opens the name as it reads it, in lower case, from the
    // news folder.
    const std::string file = word.text.starts_with('/') ? word.text : folder_ + word.text;
    // The name is tried exactly as spelled, so on a case-sensitive file system `logo.mec' is not
    // found when the folder holds LOGO.MEC.
    if (::access(file.c_str(), R_OK) == 0) return;
    const std::string said = statement == "copy" ? "Error opening `" + word.text + "'!"
                                                 : "Error opening `" + word.text + "' for input!";
    fail("file", word.at,
         named(word.text) + at(word.at) + " after `" + std::string(statement) +
             "' is no file in the news folder that the compiler can open (it reads the name in "
             "lower case): " +
             fails(said),
         "Name a file of the news folder, in lower case.");
  }

  std::string at(std::size_t offset) const {
    return " (column " + std::to_string(column(offset)) + ")";
  }

  long line(std::size_t offset) const {
    const auto& starts = own_.lineStarts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset - own_.begin);
    return static_cast<long>(after - starts.begin());
  }

  long column(std::size_t offset) const {
    const std::size_t start = own_.lineStarts[static_cast<std::size_t>(line(offset) - 1)];
    return static_cast<long>(offset - own_.begin - start + 1);
  }

  // Ends with a full stop, so whatever a caller adds must be a new sentence, as didYouMean's
  // question is.
  static std::string fails(const std::string& said) {
    return "the compiler fails with \"" + tools::visibleText(said) +
           "\", so a run ends at the compiler with \"File not found\" and callers keep the "
           "earlier bulletin.";
  }

  std::string remedy() const {
    return "Write it as the board's compiler knows it, for example with kavro-edit " +
           fileWord(path_) + "; kavro-check --compile tries the compiler itself.";
  }

  void fail(std::string_view kind, std::size_t offset, std::string text, std::string remedy) {
    findings_.failLater(kind, "File not found", line(offset), std::move(text), std::move(remedy));
  }

  void warn(std::string_view kind, std::size_t offset, std::string text) {
    findings_.warn(kind, line(offset), std::move(text), "");
  }

  // The issue must lie in own_, because the column is worked out before the kind is looked at.
  void say(const MeccaIssue& issue) {
    using Kind = MeccaIssue::Kind;
    const std::string said = tools::compilerWords(issue);
    const std::string word = named(issue.word) + at(issue.at);
    switch (issue.kind) {
      case Kind::UndefinedSymbol:
        return fail("undefined", issue.at,
                    word +
                        " is no statement or colour the board's compiler knows, nor a label "
                        "that header.mec or footer.mec defines: " +
                        fails(said) + didYouMean(nearestNames(issue.word, labels_)),
                    remedy());
      case Kind::LongLabel:
        return fail("undefined", issue.at,
                    word + " is longer than the " + std::to_string(tools::kLongestLabel) +
                        " characters of a label the compiler finds again: " + fails(said),
                    "Give the label a shorter name.");
      case Kind::InvalidColour:
        // Suggests colours only, as another statement name would be just as wrong in this place.
        return fail("colour", issue.at,
                    word + " after `" + issue.statement + "' is no colour: " + fails(said) +
                        didYouMean(nearestColours(issue.word)),
                    remedy());
      case Kind::MissingArgument:
        // Only `copy' has a compiler message to quote here. For the others the compiler stops
        // without a result, so the text describes that instead.
        return fail("argument", issue.at,
                    issue.word == "copy" ? word + " names no file: " + fails(said)
                    : issue.word == "on"
                        ? word +
                              " has no colour after it in its bracket: the compiler breaks "
                              "off without a result, so a run ends at the compiler with "
                              "\"File not found\" and callers keep the earlier bulletin."
                        : word +
                              " needs a test and a time after it, as in [iftime gt 12:30]: "
                              "the compiler breaks off without a result, so a run ends at "
                              "the compiler with \"File not found\" and callers keep the "
                              "earlier bulletin.",
                    remedy());
      case Kind::InvalidTimeTest:
        return fail("time", issue.at,
                    word + " after `iftime' is no test such as gt or below: " + fails(said),
                    remedy());
      case Kind::InvalidTime:
        return fail("time", issue.at,
                    word + " after `iftime' is no time such as 12:30: " + fails(said), remedy());
      case Kind::ReservedLabel:
        return fail(
            "reserved", issue.at,
            word + " after `label' is a statement name, which no label may have: " + fails(said),
            "Give the label another name.");
      case Kind::UnclosedBracket:
        return fail(
            "bracket", issue.at,
            "The bracket that begins here" + at(issue.at) +
                " has no \"]\" in this file: the compiler reads on " +
                (isHeader_ ? "into the bulletin after the header" : "to the end of KAVRO.MEC") +
                ", and " + fails(said),
            "Close the bracket with \"]\".");
      case Kind::LongBracket:
        return fail("bracket", issue.at,
                    "The bracket that begins here" + at(issue.at) + " holds more than " +
                        std::to_string(tools::kLongestBracket) + " characters: " + fails(said),
                    "Close the bracket sooner, or split it in two.");
      case Kind::ReservedWord:
        return warn("compiler-warning", issue.at,
                    word + " after \"/\" is a statement name, not a label: the compiler says \"" +
                        said + "\" and takes the statement.");
      // The same word may also come as an UndefinedSymbol, as a misspelt statement does, and is
      // then told once, as the failure.
      case Kind::NoGoto:
        // A label never defined is a failure of its own, below.
        if (std::find(labels_.begin(), labels_.end(), issue.word) == labels_.end()) return;
        return warn("compiler-warning", issue.at,
                    word +
                        " names a label with no `goto' before it in its bracket: the "
                        "compiler warns (\"" +
                        said + "\") and writes the label's place as text.");
      case Kind::BrightBackground:
        return warn("compiler-warning", issue.at,
                    word +
                        " after `on' is no background colour (those are 0-7): the compiler "
                        "warns (\"" +
                        said + "\") and takes the darker colour of the pair.");
    }
  }

  Findings& findings_;
  const std::string& path_;
  bool isHeader_;
  std::string folder_;
  // Filled by run before the reading; line, column and take all rely on it.
  Placed own_;
  std::vector<std::string> labels_;
};

}  // namespace

// Works like nearestColours, but over all statement names and the given labels, and it never
// offers the word itself.
std::vector<std::string> nearestNames(std::string_view word,
                                      const std::vector<std::string>& labels) {
  std::vector<std::string> names;
  if (word.empty()) return names;
  // At most two edits, and fewer in a short word, where two make most names.
  std::size_t best = std::min<std::size_t>(2, (word.size() - 1) / 2);
  auto consider = [&](std::string_view name) {
    const std::size_t distance = editDistance(word, name);
    if (distance > best || name == word) return;
    if (distance < best) names.clear();
    best = distance;
    // A label may be given twice or share a statement's name, so a name already listed is passed
    // over.
    if (names.size() < kMostNames && std::find(names.begin(), names.end(), name) == names.end()) {
      names.emplace_back(name);
    }
  };
  // Statements come first, so at equal distance they take the three places before any label. A
  // label that is nearer still replaces them all.
  for (const tools::StatementName& statement : tools::statementNames()) consider(statement.name);
  for (const std::string& label : labels) consider(label);
  return names;
}

void checkBrackets(Findings& findings, const std::string& path, bool isHeader,
                   const std::vector<std::string>& lines) {
  BracketCheck(findings, path, isHeader).run(lines);
}

}  // namespace kavro::check
