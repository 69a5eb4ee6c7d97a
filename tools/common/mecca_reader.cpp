/*
 * Splits MECCA source into plain text and bracket words in one pass and collects the complaints
 * along the way. Reader::read passes text outside brackets straight to one callback; the inside of
 * a bracket becomes a Words queue, from which wordOf takes a word and, for a statement, arguments
 * takes the words that belong to it. What is taken is reported through say. The label table,
 * whether something has been written yet and whether the last statement was a jump carry over from
 * bracket to bracket. Undefined labels can only be known once the source has ended, so they are
 * reported after the scan.
 */
#include "common/mecca_reader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/colour_names.h"
#include "platform/ascii_text.h"

namespace kavro::tools {
namespace {

// No CR is needed here, because read drops CR bytes before a bracket is split.
constexpr std::string_view kDelimiters = ",; \t\n";
// The access statements read their word up to these alone, commas included.
constexpr std::string_view kAccessDelimiters = "; \t\n";

// Compared with a word from its second byte on, so the letter in front is not checked: "sbelow"
// and "xbelow" both match.
constexpr std::string_view kPrivilegeFlags[] = {"below", "equal", "file", "line", "xclude"};

// An empty word passes too, since no character fails the test.
bool isDigits(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// As sscanf reads "%d:%d": a number, a colon, a number; anything may follow.
bool isTime(std::string_view word) {
  // Takes an optional sign and a run of digits off the front of word and tells whether there was a
  // digit. Because it moves word on, the same lambda reads both sides of the colon. Ranges are not
  // checked: "99:99" and "8:30pm" pass, while ":30" and "8:" fail.
  auto number = [&word] {
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
    const std::size_t digits = word.find_first_not_of("0123456789");
    const std::size_t length = digits == std::string_view::npos ? word.size() : digits;
    word.remove_prefix(length);
    return length > 0;
  };
  if (!number() || word.empty() || word.front() != ':') return false;
  word.remove_prefix(1);
  return number();
}

/// The words of one bracket as strtok hands them out, each with its place.
class Words {
 public:
  // There must be one place for each byte of text, since next looks up a word's place by the index
  // of its first byte.
  Words(std::string text, std::vector<std::size_t> places)
      : text_(std::move(text)), places_(std::move(places)) {}

  struct Word {
    std::string text;
    std::size_t at;
  };

  std::optional<Word> next(std::string_view delimiters = kDelimiters) {
    const std::size_t start = text_.find_first_not_of(delimiters, cursor_);
    if (start == std::string::npos) {
      cursor_ = text_.size();
      return std::nullopt;
    }
    std::size_t end = text_.find_first_of(delimiters, start);
    if (end == std::string::npos) end = text_.size();
    // Steps over one delimiter, as strtok does, so that a next call with other delimiters starts
    // past it: in "acs,normal" the comma that ended "acs" does not become part of the access word.
    cursor_ = std::min(end + 1, text_.size());
    return Word{text_.substr(start, end - start), places_[start]};
  }

 private:
  std::string text_;
  std::vector<std::size_t> places_;
  std::size_t cursor_ = 0;
};

// Serves one source: read hands its issues away and leaves the labels and flags as they ended, so
// a second source needs a new Reader. The callbacks are held by reference and must outlive it.
class Reader {
 public:
  Reader(const std::function<void(char)>& text, const std::function<void(const MeccaWord&)>& word)
      : text_(text), word_(word) {}

  std::vector<MeccaIssue> read(std::string_view source) {
    std::size_t at = 0;
    while (at < source.size()) {
      const char c = source[at];
      if (c != '[') {
        text_(c);
        wrote_ = wrote_ || c != '\r';  // the compiler does not read CR bytes
        ++at;
        continue;
      }
      // Tested before a bracket is opened, otherwise the second "[" would become the first byte of
      // a word.
      if (at + 1 < source.size() && source[at + 1] == '[') {
        text_('[');
        at += 2;
        continue;
      }
      std::string inside;
      // The source offset of each byte kept. Dropped CR bytes shift the text against the source,
      // so a position cannot be computed from an index: in "[a\r\nb]" at offset 0, b is byte 2 of
      // the inside but byte 4 of the source.
      std::vector<std::size_t> places;
      std::size_t end = at + 1;
      for (; end < source.size() && source[end] != ']'; ++end) {
        if (source[end] == '\r') continue;
        inside += source[end];
        places.push_back(end);
      }
      if (end == source.size()) {
        issue(MeccaIssue::Kind::UnclosedBracket, true, at, {});
        // Nothing more can be read, but the labels met before this bracket are still checked
        // below.
        break;
      }
      // Measured without the CR bytes. The words of a bracket that is too long are not reported,
      // and reading goes on after its "]".
      if (inside.size() > kLongestBracket) {
        issue(MeccaIssue::Kind::LongBracket, true, at, {});
      } else {
        bracket(Words(asciiLower(inside), std::move(places)));
      }
      at = end + 1;
    }
    // Named at the end, in the order the compiler met the names.
    for (const Label& label : labels_) {
      if (!label.defined && label.referredAt) {
        issue(MeccaIssue::Kind::UndefinedSymbol, true, *label.referredAt, label.name);
      }
    }
    return std::move(issues_);
  }

 private:
  // What is known of one name from either side, as a definition may come before or after its
  // references. Only the first reference is kept, so an undefined label is reported once however
  // often it is used.
  struct Label {
    std::string name;
    bool defined = false;
    std::optional<std::size_t> referredAt;
  };

  void issue(MeccaIssue::Kind kind, bool error, std::size_t at, std::string word,
             std::string statement = {}) {
    issues_.push_back({kind, error, at, std::move(word), std::move(statement)});
  }

  void say(MeccaWord::Kind kind, const std::string& text, std::size_t at,
           const StatementName* statement = nullptr) {
    // Clearing first_ after the first report means that at most one word of a bracket carries the
    // mark.
    word_(MeccaWord{kind, text, at, statement, first_});
    first_ = false;
  }

  // Finds the entry or adds it at the end, which keeps labels_ in the order the names were first
  // met. The reference points into the vector and a later new name may move it, so callers use it
  // at once.
  Label& label(const std::string& name) {
    auto found = std::find_if(labels_.begin(), labels_.end(),
                              [&](const Label& l) { return l.name == name; });
    if (found != labels_.end()) return *found;
    labels_.push_back({name, false, std::nullopt});
    return labels_.back();
  }

  void define(const std::string& name, std::size_t at) {
    say(MeccaWord::Kind::LabelDefinition, name, at);
    // A longer name is kept cut, and so never found again.
    if (name.size() <= kLongestLabel) label(name).defined = true;
  }

  void bracket(Words words) {
    first_ = true;
    while (std::optional<Words::Word> next = words.next()) {
      if (!wordOf(*next, words)) return;
    }
  }

  // False where the rest of the bracket is not read.
  bool wordOf(Words::Word w, Words& words) {
    // The slash comes off before the lookup and the position moves with it, so that the reported
    // place is that of the name.
    const bool definition = w.text.starts_with('/');
    if (definition) {
      w.text.erase(0, 1);
      ++w.at;
    }
    const StatementName* statement = findStatement(w.text);
    if (statement == nullptr) {
      if (isDigits(w.text)) {
        say(MeccaWord::Kind::CharacterCode, w.text, w.at);
        wrote_ = true;
      } else if (w.text.size() > 1 &&
                 std::find(std::begin(kPrivilegeFlags), std::end(kPrivilegeFlags),
                           std::string_view(w.text).substr(1)) != std::end(kPrivilegeFlags)) {
        // A slash does not turn a flag into a label: it draws the warning, and the word is still
        // reported as a flag.
        if (definition) issue(MeccaIssue::Kind::ReservedWord, false, w.at, w.text);
        say(MeccaWord::Kind::PrivilegeFlag, w.text, w.at);
        wrote_ = true;
      } else if (definition) {
        define(w.text, w.at);
      } else {
        // A reference leaves afterGoto_ set, and only the next statement clears it, so several
        // labels may follow one goto, even in later brackets.
        if (!afterGoto_) issue(MeccaIssue::Kind::NoGoto, false, w.at, w.text);
        say(MeccaWord::Kind::LabelReference, w.text, w.at);
        if (w.text.size() > kLongestLabel) {
          // Kept out of the label table, or the same word would get a second error at the end of
          // the source.
          issue(MeccaIssue::Kind::LongLabel, true, w.at, w.text);
        } else {
          Label& referred = label(w.text);
          if (!referred.referredAt) referred.referredAt = w.at;
        }
        wrote_ = true;
      }
      return true;
    }
    if (definition) issue(MeccaIssue::Kind::ReservedWord, false, w.at, w.text);
    // Cleared before arguments runs, because that call sets it again for a statement that jumps.
    afterGoto_ = false;
    say(MeccaWord::Kind::Statement, w.text, w.at, statement);
    return arguments(*statement, w, words);
  }

  // Takes the next word and reports it as the statement's argument. At the end of the bracket it
  // reports nothing and returns nullopt; the caller decides whether that is an error.
  std::optional<Words::Word> argument(const StatementName& statement, Words& words,
                                      std::string_view delimiters = kDelimiters) {
    std::optional<Words::Word> next = words.next(delimiters);
    if (next) say(MeccaWord::Kind::Argument, next->text, next->at, &statement);
    return next;
  }

  /// `on` and its background colour.
  void background(const StatementName& statement, const Words::Word& w, Words& words) {
    const std::string name(statement.name);
    if (std::optional<Words::Word> colour = argument(statement, words)) {
      if (!isStatementName(colour->text)) {
        issue(MeccaIssue::Kind::InvalidColour, true, colour->at, colour->text, name);
      } else if (colourNumber(colour->text).value_or(0) >= 8) {
        // A statement name without a colour number counts as 0 here and draws no warning.
        issue(MeccaIssue::Kind::BrightBackground, false, colour->at, colour->text, name);
      }
    } else {
      issue(MeccaIssue::Kind::MissingArgument, true, w.at, name);
    }
  }

  /// `iftime` and its test and time.
  void timeTest(const StatementName& statement, const Words::Word& w, Words& words) {
    const std::string name(statement.name);
    std::optional<Words::Word> test = argument(statement, words);
    std::optional<Words::Word> time;
    if (test) time = argument(statement, words);
    if (!test || !time) {
      issue(MeccaIssue::Kind::MissingArgument, true, w.at, name);
      return;
    }
    const StatementName* tested = findStatement(test->text);
    if (tested == nullptr || tested->arguments != Arguments::privilege) {
      issue(MeccaIssue::Kind::InvalidTimeTest, true, test->at, test->text, name);
    } else if (!isTime(time->text)) {
      issue(MeccaIssue::Kind::InvalidTime, true, time->at, time->text, name);
    }
    wrote_ = true;
  }

  // Takes the words that belong to the statement and leaves the rest to the loop in bracket. It
  // also keeps wrote_ up to date, on which a later `on` depends. Only a comment returns false,
  // which drops the rest of its bracket.
  bool arguments(const StatementName& statement, const Words::Word& w, Words& words) {
    const std::string name(statement.name);
    switch (statement.arguments) {
      case Arguments::none:
        wrote_ = wrote_ || (name != "addr" && name != "ofs");
        return true;
      case Arguments::comment:
        return false;
      case Arguments::one:
        if (argument(statement, words,
                     name.starts_with("acc") || name.starts_with("acs") ? kAccessDelimiters
                                                                        : kDelimiters)) {
          wrote_ = true;
        }
        return true;
      case Arguments::copy:
        if (!argument(statement, words)) {
          issue(MeccaIssue::Kind::MissingArgument, true, w.at, name);
        }
        wrote_ = true;
        return true;
      case Arguments::include:
        argument(statement, words);
        return true;
      case Arguments::colour:
        if (std::optional<Words::Word> colour = argument(statement, words)) {
          if (!isStatementName(colour->text)) {
            issue(MeccaIssue::Kind::InvalidColour, true, colour->at, colour->text, name);
          }
          wrote_ = true;
        }
        return true;
      // When background is not called, the colour stays in the queue and is read next as a word of
      // its own.
      case Arguments::on:
        // Before anything is written the compiler takes no colour for it.
        if (wrote_) background(statement, w, words);
        return true;
      case Arguments::label:
        // Taken from the queue directly and not through argument, because the word is reported as
        // a definition unless it is a reserved name.
        if (std::optional<Words::Word> defined = words.next()) {
          if (isStatementName(defined->text)) {
            say(MeccaWord::Kind::Argument, defined->text, defined->at, &statement);
            issue(MeccaIssue::Kind::ReservedLabel, true, defined->at, defined->text, name);
          } else {
            define(defined->text, defined->at);
          }
        }
        return true;
      case Arguments::privilege:
        if (argument(statement, words)) {
          argument(statement, words);
          wrote_ = true;
        }
        return true;
      case Arguments::time:
        timeTest(statement, w, words);
        return true;
      case Arguments::sizes:
        if (argument(statement, words)) argument(statement, words);
        wrote_ = true;
        return true;
      case Arguments::jumps:
        afterGoto_ = true;
        wrote_ = true;
        return true;
    }
    return true;
  }

  const std::function<void(char)>& text_;
  const std::function<void(const MeccaWord&)>& word_;
  std::vector<MeccaIssue> issues_;
  std::vector<Label> labels_;
  // Set by text and by statements that count as output; once set it stays set to the end of the
  // source.
  bool wrote_ = false;
  bool afterGoto_ = false;
  bool first_ = false;
};

}  // namespace

std::vector<MeccaIssue> readMecca(std::string_view source, const std::function<void(char)>& text,
                                  const std::function<void(const MeccaWord&)>& word) {
  return Reader(text, word).read(source);
}

std::string compilerWords(const MeccaIssue& issue) {
  using Kind = MeccaIssue::Kind;
  switch (issue.kind) {
    case Kind::UndefinedSymbol:
    case Kind::LongLabel:
      return "Undefined symbol: `" + issue.word + "'";
    case Kind::InvalidColour:
      return "Invalid colour: `" + issue.word + "'";
    case Kind::MissingArgument:
      // For a missing argument the issue's word is the name of the statement itself, which is why
      // it can be compared with "copy".
      return issue.word == "copy" ? std::string("Error opening `(null)'!")
                                  : "`" + issue.word + "' without the word it needs";
    case Kind::InvalidTimeTest:
      return "Invalid time token: `" + issue.word + "'!";
    case Kind::InvalidTime:
      return "Invalid time format: `" + issue.word + "'!";
    case Kind::ReservedLabel:
    case Kind::ReservedWord:
      return "Error!  Reserved word used as a token: `" + issue.word + "'!";
    case Kind::UnclosedBracket:
    case Kind::LongBracket:
      return "Token too long";
    case Kind::NoGoto:
      return "Warning: Label reference `" + issue.word + "' is not preceded by a `goto'.";
    case Kind::BrightBackground:
      return "Invalid background colour: " + issue.word;
  }
  return {};
}

}  // namespace kavro::tools
