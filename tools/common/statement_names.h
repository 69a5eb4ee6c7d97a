#pragma once

#include <span>
#include <string_view>

namespace kavro::tools {

/// How a statement of the board's compiler takes the words after it in its
/// bracket; with none, each further word is a word of its own.
enum class Arguments : unsigned char {
  none,
  comment,    ///< the rest of the bracket
  one,        ///< one word, if there is one
  copy,       ///< a file to copy in, which must be named
  include,    ///< a file to compile in, if one is named
  colour,     ///< one word, if there is one: a statement name
  on,         ///< the background: a statement name, which must be there once
              ///< anything was written; before that nothing
  label,      ///< one word, if there is one: a label it defines
  privilege,  ///< two words, if there are two
  time,       ///< a privilege test and a time hh:mm, both of which must be there
  sizes,      ///< up to two numbers
  jumps,      ///< no word, but the label words after it are its targets
};

struct StatementName {
  std::string_view name;  ///< as the compiler spells it: lower case
  Arguments arguments;
};

/// The board compiler's statement, for a word in lower case; null for a
/// word that is none.
const StatementName* findStatement(std::string_view lowerWord);

/// True for a word the board's compiler knows as a statement name.
inline bool isStatementName(std::string_view lowerWord) {
  return findStatement(lowerWord) != nullptr;
}

/// Every statement name, in byte order.
std::span<const StatementName> statementNames();

}  // namespace kavro::tools
