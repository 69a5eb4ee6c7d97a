#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/statement_names.h"

// MECCA source read as the board's compiler reads it: what is a bracket,
// which of its words are statements, a statement's arguments, character
// codes and labels, and what the compiler says of them. The checker and the
// compiler stand-in both read brackets with it.

namespace kavro::tools {

/// One word of a bracket, as the board's compiler takes it.
struct MeccaWord {
  enum class Kind {
    Statement,        ///< a statement name (the colours are statements too)
    Argument,         ///< a word that the statement before it takes
    CharacterCode,    ///< digits: the character of that code
    PrivilegeFlag,    ///< a letter and "below", "equal", "file", "line" or "xclude"
    LabelDefinition,  ///< "/name", or the word after "label"
    LabelReference,   ///< any other word: a label defined somewhere in the source
  };
  Kind kind;
  std::string text;  ///< in lower case, as the compiler reads it; a definition without "/"
  std::size_t at;    ///< where its first byte stands in the source
  /// The statement, or for an argument the statement that takes it.
  const StatementName* statement = nullptr;
  bool first = false;  ///< the first word of its bracket
};

/// What the compiler says about a word or a bracket; an error fails the
/// compile, a warning does not.
struct MeccaIssue {
  enum class Kind {
    UndefinedSymbol,   ///< a label referred to that the source never defines
    InvalidColour,     ///< after fg, bg or on: a word that is no statement name
    MissingArgument,   ///< on, copy or iftime without a word they need
    InvalidTimeTest,   ///< iftime's first word is no privilege test
    InvalidTime,       ///< iftime's second word is no time hh:mm
    ReservedLabel,     ///< a statement name as the word after "label"
    LongLabel,         ///< a label longer than the compiler keeps: never found
    UnclosedBracket,   ///< no "]" before the end: the compiler reads on to it
    LongBracket,       ///< more than kLongestBracket bytes inside
    ReservedWord,      ///< warning: "/" before a statement name
    NoGoto,            ///< warning: a label referred to after no goto
    BrightBackground,  ///< warning: on with a colour of 8 or more
  };
  Kind kind;
  bool error;
  std::size_t at;         ///< where the word, or the bracket, begins
  std::string word;       ///< the word in question, as the compiler reads it
  std::string statement;  ///< the statement it belongs to, where it is an argument
};

/// The most a bracket holds before the compiler says "Token too long".
inline constexpr std::size_t kLongestBracket = 1998;
/// The longest label the compiler finds again.
inline constexpr std::size_t kLongestLabel = 63;

/// Reads a whole MECCA source as the board's compiler does: each byte
/// outside brackets goes to `text` (CR bytes too, and "[[" as one "["), each
/// word of a bracket to `word`, in order. A bracket runs to its "]", across
/// line ends; its CR bytes are not read, and its words are split at blanks,
/// tabs, line ends, "," and ";". Gives what the compiler says, in the
/// source's order, the undefined labels last, as the compiler names them.
std::vector<MeccaIssue> readMecca(std::string_view source, const std::function<void(char)>& text,
                                  const std::function<void(const MeccaWord&)>& word);

/// The compiler's own line for an issue, such as "Undefined symbol: `foo'"
/// or "Invalid colour: `foo'".
std::string compilerWords(const MeccaIssue& issue);

}  // namespace kavro::tools
