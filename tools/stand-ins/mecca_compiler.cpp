/*
 * Translates MECCA source to display bytes in one pass. readMecca calls back with characters and
 * words, and Compiler appends the result to the display string it holds by reference, keeping
 * colour changes back until something else has to be written. Once reading ends, compileMecca
 * flushes the last colour and sorts the reader's issues into errors, warnings and undefined
 * symbols.
 */
#include "stand-ins/mecca_compiler.h"

#include <algorithm>

#include "common/colour_names.h"
#include "common/mecca_reader.h"

namespace kavro::tools {
namespace {

constexpr char kAvatarCommand = 0x16;
constexpr char kAvatarAttribute = 0x01;
constexpr char kAvatarBlink = 0x02;

/// The character a word of digits names, as the board's compiler writes it
/// (the low eight bits).
char characterCode(std::string_view digits) {
  unsigned value = 0;
  // Masking at each step gives the same low byte as masking once at the end, without overflow:
  // "321" goes 3, 32, then 321 & 0xFF = 65, which is 'A'.
  for (char c : digits) value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
  return static_cast<char>(value);
}

class Compiler {
 public:
  explicit Compiler(std::string& display) : display_(display) {}

  void text(char c) {
    flushColour();
    display_ += c;
  }

  // A colour change is written when the run of colour words ends, so
  // "[yellow enter]" sets the colour before the line end.
  void word(const MeccaWord& word) {
    if (word.first) flushColour();
    const std::string_view statement =
        word.statement != nullptr ? word.statement->name : std::string_view();
    if (word.kind == MeccaWord::Kind::Argument) {
      if (statement == "on") {
        // Backgrounds have eight values, so colour 12 becomes 4; an unknown word keeps the current
        // one, as (3 + 8) % 8 is 3.
        background_ = colourNumber(word.text).value_or(background_ + 8) % 8;
        pending_ = true;
      }
      return;
    }
    if (word.kind == MeccaWord::Kind::CharacterCode) {
      flushColour();
      display_ += characterCode(word.text);
      return;
    }
    if (word.kind != MeccaWord::Kind::Statement) return;
    if (auto colour = colourNumber(word.text)) {
      foreground_ = *colour;
      pending_ = true;
    } else if (word.text == "blink") {
      blink_ = true;
      pending_ = true;
    } else if (word.text == "enter") {
      flushColour();
      display_ += "\r\n";
    } else if (word.text == "cls") {
      flushColour();
      display_ += '\x0C';
    } else if (word.text != "on") {
      // Other statements write nothing here but still end a colour run; "on" does not, since its
      // background argument is yet to come.
      flushColour();
    }
  }

  void flushColour() {
    if (!pending_) return;
    display_ += kAvatarCommand;
    display_ += kAvatarAttribute;
    // Foreground 14 on background 1 gives 14 + 16 = 30, or 0x1E.
    display_ += static_cast<char>(foreground_ + 16 * background_);
    if (blink_) {
      display_ += kAvatarCommand;
      display_ += kAvatarBlink;
    }
    pending_ = false;
    // Blink lasts for one written change, while foreground and background carry over to the next.
    blink_ = false;
  }

 private:
  std::string& display_;
  int foreground_ = 7;
  int background_ = 0;
  bool blink_ = false;
  bool pending_ = false;
};

int lineAt(std::string_view source, std::size_t at) {
  return 1 + static_cast<int>(std::count(source.begin(), source.begin() + at, '\n'));
}

}  // namespace

MeccaCompilation compileMecca(std::string_view source,
                              const std::function<bool(const std::string&)>& canOpen) {
  MeccaCompilation result;
  result.display.reserve(source.size());
  Compiler compiler(result.display);
  const std::vector<MeccaIssue> issues = readMecca(
      source, [&](char c) { compiler.text(c); },
      [&](const MeccaWord& word) {
        compiler.word(word);
        if (word.kind != MeccaWord::Kind::Argument) return;
        const std::string_view statement = word.statement->name;
        if ((statement == "copy" || statement == "include") && !canOpen(word.text)) {
          result.errors.push_back(
              {lineAt(source, word.at),
               "Error opening `" + word.text + (statement == "copy" ? "'!" : "' for input!")});
        }
      });
  // A source ending in a colour word has no later text to trigger the write.
  compiler.flushColour();
  for (const MeccaIssue& issue : issues) {
    if (issue.kind == MeccaIssue::Kind::UndefinedSymbol ||
        issue.kind == MeccaIssue::Kind::LongLabel) {
      auto& symbols = result.undefinedSymbols;
      // A symbol reported several times is listed once, at the place of its first issue.
      if (std::find(symbols.begin(), symbols.end(), issue.word) == symbols.end()) {
        symbols.push_back(issue.word);
      }
    } else {
      (issue.error ? result.errors : result.warnings)
          .push_back({lineAt(source, issue.at), compilerWords(issue)});
    }
  }
  return result;
}

}  // namespace kavro::tools
