#include "kavro-edit/candidate_check.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::edit {
namespace {

TEST(CandidateCheck, FindingLinesFitEightyColumns) {
  const std::string long79 = std::string(79, 'x');
  const struct {
    std::string line;
    std::size_t indent;
    std::string expected;
  } cases[] = {
      {"  short", 6, "  short\n"},
      {"  " + long79, 6, "  " + long79 + "\n"},  // one word wider than the room stays whole
      {"  " + std::string(70, 'a') + " bbbbbbb", 6, "  " + std::string(70, 'a') + " bbbbbbb\n"},
      {"  " + std::string(70, 'a') + " bbbbbbbb", 6,
       "  " + std::string(70, 'a') + "\n      bbbbbbbb\n"},
      // Characters, not bytes, are counted; spaces in a row stay.
      {"  " + std::string(38, 'a') + " " + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" +
           "  \"a  b\" " + std::string(20, 'c'),
       4,
       "  " + std::string(38, 'a') +
           " \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9  \"a  b\" " + std::string(20, 'c') +
           "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapped(c.line, c.indent), c.expected) << c.line;
}

}  // namespace
}  // namespace kavro::edit
