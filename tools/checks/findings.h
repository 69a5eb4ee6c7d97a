#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/file_fix.h"
#include "checks/news_check.h"
#include "platform/failure.h"

// The problems of one file as the checks word them, and the wording they
// share: quotes of source bytes, remedies, the character sets a line is in.

namespace kavro::check {

/// Warnings of one kind past this many are only counted.
inline constexpr int kWarningsPerKind = 10;
/// How much of a line a message quotes.
inline constexpr std::size_t kQuoteLength = 40;

/// Source bytes in quotes, made visible as the run's screen shows them.
std::string quote(std::string_view text);
/// A character already in UTF-8 (a control character as its glyph), in quotes.
std::string quoteCharacter(std::string_view character);
/// A file's name as one shell word, made visible.
std::string fileWord(std::string_view name);
/// What kavro-check --fix would make of one file, looked at once, when a
/// remedy first asks.
class FixView {
 public:
  FixView(std::string path, MendRules rules) : path_(std::move(path)), rules_(rules) {}
  const FixOutlook& outlook() {
    if (!outlook_) outlook_ = fixOutlook(path_, rules_);
    return *outlook_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  MendRules rules_;
  std::optional<FixOutlook> outlook_;
};

/// The other way to mend a file's line ends (and, with forUtf8, its UTF-8
/// text): the check's own fix of the source and the statement files beside
/// it, as that fix would go for this file, so that it never offers a step
/// that refuses: with --replace where the fix would refuse a character that
/// has a proposal, kavro-edit where one has none, nothing for UTF-8 that the
/// fix would not read as UTF-8.
std::string orFix(std::string_view source, FixView& fix, bool forUtf8 = false);
/// The one command for line ends: every line ended by CR LF, the last one too
/// (sed adds the LF that a last line without one lacks), CR LF lines kept.
std::string convertLineEnds(std::string_view name);
std::string lineRange(long first, long last);
std::string plural(long count, std::string_view word);
bool isDigit(char c);
bool isSpacesOnly(std::string_view line);
/// Valid UTF-8 with at least one sequence of two bytes or more.
bool looksLikeUtf8(std::string_view line);
/// The code page 437 byte of 0x80 or more whose glyph is this UTF-8
/// character, if any; an ASCII character is its own byte.
std::optional<char> cp437Byte(std::string_view character);
/// The characters of a UTF-8 line that code page 437 cannot hold, each once.
std::vector<std::string> withoutCp437Form(std::string_view line);
/// The remedy for a file that holds UTF-8 text: iconv without
/// transliteration, which stops at a character it cannot hold rather than
/// putting another in its place, so those are named first.
std::string utf8Remedy(std::string_view line, const std::string& file, const std::string& source,
                       FixView& fix);
bool isAsciiLetter(char c);
/// A Latin-1 letter (0xC0-0xFF but for the signs 0xD7 and 0xF7). 0xE1 is
/// left out: it is also the code page's own "ß".
bool isLatin1Letter(unsigned char byte);
/// One byte of a Latin-1 letter on its own in a word of ASCII letters, as an
/// editor that saves Latin-1 writes "caf\xE9".
struct Latin1Letter {
  std::size_t at;
  std::size_t wordStart;
  std::size_t wordEnd;
};

std::optional<Latin1Letter> findLatin1Letter(std::string_view line);
std::string hexByte(unsigned char byte);
/// The date line with a day of one digit and a month of one or two, such as
/// "1/2/3", written with two digits each, such as "01/02/3", when its month
/// is 01-12; else nothing.
std::optional<std::string> twoDigitDate(std::string_view date);
/// Collects the problems of one file; caps each kind of warning.
class Findings {
 public:
  explicit Findings(FileCheck& check) : check_(check) {}

  /// False once warnings of this kind are only counted: the caller need
  /// not word another (warn still counts it).
  bool listed(std::string_view kind) const {
    auto found = perKind_.find(std::string(kind));
    return found == perKind_.end() || found->second < kWarningsPerKind;
  }

  void warn(std::string_view kind, long line, std::string text, std::string remedy) {
    if (++perKind_[std::string(kind)] > kWarningsPerKind) {
      ++check_.omittedProblems;
      return;
    }
    check_.problems.push_back({line, false, std::move(text), std::move(remedy)});
  }

  /// A failure of a later step, capped per kind as warnings are; the text
  /// says where the run ends.
  void failLater(std::string_view kind, std::string_view message, long line, std::string text,
                 std::string remedy) {
    if (!check_.failure) check_.failure = std::string(message);
    if (++perKind_[std::string(kind)] > kWarningsPerKind) {
      ++check_.omittedProblems;
      return;
    }
    check_.problems.push_back({line, true, std::move(text), std::move(remedy)});
  }

  /// Only the first failure in the run's order is the run's; later ones
  /// would end a run once the first is mended.
  void fail(Failure failure, long line, std::string text, std::string remedy) {
    std::string_view message = failureMessage(failure);
    if (!check_.failure) check_.failure = std::string(message);
    text += " The run ends here with \"" + std::string(message) + "\".";
    check_.problems.push_back({line, true, std::move(text), std::move(remedy)});
  }

 private:
  FileCheck& check_;
  std::map<std::string, int> perKind_;
};

void warnLatin1(Findings& findings, long line, std::string_view text, const std::string& file);
/// Text in another character set than code page 437: UTF-8, or a Latin-1
/// letter in a word.
void warnCharacters(Findings& findings, long line, std::string_view text, const std::string& file,
                    const std::string& source, std::string_view shows, FixView& fix);

}  // namespace kavro::check
