/*
 * Looks words up by binary search in a constant table filled from an included list.
 */
#include "stand-ins/statement_names.h"

#include <algorithm>
#include <iterator>

namespace kavro::tools {
namespace {

constexpr std::string_view kStatementNames[] = {
#include "statement_names.inc"
};

// Binary search could miss words in an unsorted table, so a misplaced entry stops the build.
static_assert(std::is_sorted(std::begin(kStatementNames), std::end(kStatementNames)));

}  // namespace

bool isStatementName(std::string_view lowerWord) {
  return std::binary_search(std::begin(kStatementNames), std::end(kStatementNames), lowerWord);
}

}  // namespace kavro::tools
