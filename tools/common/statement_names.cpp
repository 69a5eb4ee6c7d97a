/*
 * Finds statement names by binary search in a constant table, which the lookup and the full
 * listing share.
 */
#include "common/statement_names.h"

#include <algorithm>
#include <iterator>

namespace kavro::tools {
namespace {

constexpr StatementName kStatementNames[] = {
#include "statement_names.inc"
};

// An entry out of order could make the search miss names, so it stops the build.
static_assert(std::is_sorted(std::begin(kStatementNames), std::end(kStatementNames),
                             [](const StatementName& a, const StatementName& b) {
                               return a.name < b.name;
                             }));

}  // namespace

const StatementName* findStatement(std::string_view lowerWord) {
  const auto* at = std::lower_bound(
      std::begin(kStatementNames), std::end(kStatementNames), lowerWord,
      [](const StatementName& entry, std::string_view word) { return entry.name < word; });
  // The search gives the first name not below the word, perhaps a different one.
  if (at == std::end(kStatementNames) || at->name != lowerWord) return nullptr;
  return at;
}

std::span<const StatementName> statementNames() { return kStatementNames; }

}  // namespace kavro::tools
