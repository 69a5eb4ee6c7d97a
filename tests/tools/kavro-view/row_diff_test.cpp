// The row diff against hand-made pairs of rows: what is listed, with which
// sign and number, and that the window reads no further than it needs.
#include "kavro-view/row_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kavro-view/sauce_record.h"
#include "kavro-view/shown_file.h"
#include "kavro-view/text_view.h"
#include "support/test_support.h"

namespace kavro::view {
namespace {

class Rows : public RowSource {
 public:
  explicit Rows(std::vector<std::string> rows) : rows_(std::move(rows)) {}
  std::optional<std::string> next() override {
    if (given_ == rows_.size()) return std::nullopt;
    return rows_[given_++];
  }
  std::size_t given() const { return given_; }

 private:
  std::vector<std::string> rows_;
  std::size_t given_ = 0;
};

std::string listed(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  Rows oldRows(before);
  Rows newRows(after);
  std::string text;
  diffRows(oldRows, newRows, [&](char sign, std::size_t row, const std::string& line) {
    text += sign + std::to_string(row) + ":" + line + " ";
  });
  return text;
}

TEST(RowDiff, ListsTheRowsAnEditChanges) {
  struct Case {
    const char* what;
    std::vector<std::string> before, after;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"same", {"a", "b"}, {"a", "b"}, ""},
      {"both empty", {}, {}, ""},
      {"inserted record",
       {"h", "r", "A", "r"},
       {"h", "r", "N", "r", "r", "A", "r"},
       "+3:N +4:r +5:r "},
      {"removed rows", {"a", "b", "c", "d", "e"}, {"a", "d", "e"}, "-2:b -3:c "},
      {"changed in place", {"a", "b", "c"}, {"a", "B", "c"}, "-2:b +2:B "},
      {"added at the end", {"a"}, {"a", "b", "c"}, "+2:b +3:c "},
      {"cut at the end", {"a", "b", "c"}, {"a"}, "-2:b -3:c "},
      {"all new", {"a", "b"}, {"x", "y", "z"}, "-1:a -2:b +1:x +2:y +3:z "},
      // A long run of the same rows is the place to meet again, not the
      // nearer single row that happens to match.
      {"anchored by a run",
       {"x", "k", "A", "B", "C"},
       {"k", "y", "A", "B", "C"},
       "-1:x -2:k +1:k +2:y "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed(c.before, c.after), c.expected) << c.what;
  }
}

TEST(RowDiff, ReadsAWindowAheadNotTheWholeFile) {
  std::vector<std::string> many;
  for (int i = 0; i < 100000; ++i) many.push_back("row " + std::to_string(i));
  std::vector<std::string> changed = many;
  changed[5] = "changed";
  Rows before(many);
  Rows after(changed);
  std::vector<std::size_t> readAhead;
  const std::size_t count = diffRows(before, after, [&](char, std::size_t, const std::string&) {
    readAhead.push_back(before.given());
  });
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(readAhead.size(), 2u);
  EXPECT_LE(readAhead[0], 6 + kWindow + kAnchor);
}

// A file's rows one at a time are the rows the viewer shows of it whole: an
// ANSI file past the block that tells what a file is, its SAUCE record left
// out, and a display file's codes as the board sends them.
TEST(FileRows, AreTheRowsTheViewerShows) {
  std::string large;
  for (int i = 0; i < 4000; ++i)
    large += "\x1b[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\r\n";
  large += sauceRecord(SauceNames{"Art", "", ""}, static_cast<std::uint32_t>(large.size()), 1, 1,
                       kCallerColumns, 4000, 0, 0);
  const std::vector<std::pair<const char*, std::string>> files = {
      {"LARGE.ANS", large},
      {"SHOWN.BBS", "\x0c\x16\x01\x0eYellow\r\n\x16\x01\x1fWhite on blue\r\nplain\x1a after"},
      {"EMPTY.ANS", ""},
  };
  test::TempDir dir;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    dir.write(name, bytes);
    const std::string path = (dir.path() / name).string();
    std::vector<std::string> whole;
    showFileRows(
        path, [](const std::optional<Sauce>&) {},
        [&](const CellRow& row) { whole.push_back(textLine(row)); });
    FileRows rows(path);
    std::vector<std::string> oneByOne;
    while (std::optional<std::string> line = rows.next()) oneByOne.push_back(*line);
    EXPECT_EQ(oneByOne, whole);
  }
}

TEST(RowDiff, LineHasSignNumberAndText) {
  EXPECT_EQ(diffLine('-', 12, "text\n"), "-    12 text\n");
  EXPECT_EQ(diffLine('+', 1234567, "x\n"), "+1234567 x\n");
}

}  // namespace
}  // namespace kavro::view
