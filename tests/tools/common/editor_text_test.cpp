#include "common/editor_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace kavro::tools {
namespace {

using namespace std::string_literals;

TEST(EditorTextTest, EveryByteAndEveryPairOfBytesComesBackExactly) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = toEditorText(all);
  // One character each: no byte is lost, joined to another or read as a line end.
  std::size_t characters = 0;
  for (std::string_view rest = text; !rest.empty(); ++characters) {
    const Utf8Step step = nextUtf8(rest);
    ASSERT_FALSE(step.malformed);
    ASSERT_NE(step.character, U'\n');
    rest.remove_prefix(step.length);
  }
  EXPECT_EQ(characters, 256u);
  EXPECT_EQ(fromEditorText(text).bytes, all);
  EXPECT_TRUE(fromEditorText(text).problems.empty());

  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string pair{static_cast<char>(a), static_cast<char>(b)};
      const FromEditor back = fromEditorText(toEditorText(pair));
      ASSERT_EQ(back.bytes, pair) << a << " " << b;
      ASSERT_TRUE(back.problems.empty());
    }
  }
}

// Every string of up to five of the bytes that meet at a line end.
TEST(EditorTextTest, EveryRunOfLineEndBytesComesBackExactly) {
  const std::string alphabet = "\r\n\x1a\0x"s;
  std::vector<std::string> inputs{""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& s : inputs) {
      if (s.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) longer.push_back(s + c);
    }
    inputs.insert(inputs.end(), longer.begin(), longer.end());
  }
  for (const std::string& input : inputs) {
    ASSERT_EQ(fromEditorText(toEditorText(input)).bytes, input) << toEditorText(input);
  }
}

TEST(EditorTextTest, BytesShowAsTheScreensGlyphs) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"News\r\n", "News\n"},
      {"a\r\nb", "a\nb"},              // no last line end, none in the copy
      {"a\nb\rc", "a\u25D9b\u266Ac"},  // lone LF ◙, lone CR ♪
      {"\r\r\n", "\u266A\n"},          // CR CR LF: a lone CR, then a line end
      {"\r\n\n", "\n\u25D9"},          // the LF after a line end is its own
      {"\n\r", "\u25D9\u266A"},        // LF CR is no line end
      {"x\0y"s, "x\0y"s},              // NUL as U+0000, not the screen's space
      {"\x01\x07\x1b\x7f", "☺•←⌂"},    // control bytes as glyphs
      {"caf\x82 \xE1 \xC9\xCD\xBB \xFF", "café ß ╔═╗ \u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toEditorText(c.bytes), c.text);
    const FromEditor back = fromEditorText(c.text);
    EXPECT_EQ(back.bytes, c.bytes);
    EXPECT_TRUE(back.problems.empty());
  }
}

TEST(EditorTextTest, EditorTextBack) {
  // What an editor may write that no copy holds: a leading byte-order mark,
  // and the glyphs of a lone CR and a lone LF side by side, which are a line end.
  EXPECT_EQ(fromEditorText("\uFEFFNews\n").bytes, "News\r\n");
  EXPECT_EQ(fromEditorText("a\uFEFF").problems.size(), 1u);  // only the first is a mark
  EXPECT_EQ(fromEditorText("a\u266A\u25D9b").bytes, "a\r\nb");
}

TEST(EditorTextTest, CharactersWithoutAFormAreAllListedWithSuggestions) {
  struct Case {
    std::string text;
    std::vector<TextProblem> problems;
    std::string bytes;  // suggestions in place
  };
  const Case cases[] = {
      {"café — “x”\n‘y’…€",
       {{1, 6, U'—', false, "-"},
        {1, 8, U'“', false, "\""},
        {1, 10, U'”', false, "\""},
        {2, 1, U'‘', false, "'"},
        {2, 3, U'’', false, "'"},
        {2, 4, U'…', false, "..."},
        {2, 5, U'€', false, "EUR"}},
       "caf\x82 - \"x\"\r\n'y'...EUR"},
      // A tab gives the spaces to the next of every eighth column.
      {"\tab\tc",
       {{1, 1, U'\t', false, "        "}, {1, 4, U'\t', false, "     "}},
       "        ab     c"},
      // No suggestion: nothing in its place.
      {"x\u4E2D\u0301\x1b\ry",
       {{1, 2, U'\u4E2D', false, ""},
        {1, 3, U'\u0301', false, ""},
        {1, 4, U'\x1b', false, ""},
        {1, 5, U'\r', false, ""}},
       "xy"},
      // A stretch of bad bytes is one problem: a cut sequence, a stray
      // continuation byte, an overlong form, a surrogate, past U+10FFFF.
      {"a\xE2\x80z\x80\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
       {{1, 2, 0xFFFD, true, ""},
        {1, 4, 0xFFFD, true, ""},
        {1, 5, 0xFFFD, true, ""},
        {1, 6, 0xFFFD, true, ""},
        {1, 7, 0xFFFD, true, ""},
        {1, 8, 0xFFFD, true, ""},
        {1, 9, 0xFFFD, true, ""},
        {1, 10, 0xFFFD, true, ""},
        {1, 11, 0xFFFD, true, ""},
        {1, 12, 0xFFFD, true, ""},
        {1, 13, 0xFFFD, true, ""}},
       "az"},
      {"𝄞\n", {{1, 1, U'𝄞', false, ""}}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FromEditor back = fromEditorText(c.text);
    EXPECT_EQ(back.bytes, c.bytes);
    ASSERT_EQ(back.problems.size(), c.problems.size());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(back.problems[i].line, c.problems[i].line);
      EXPECT_EQ(back.problems[i].column, c.problems[i].column);
      EXPECT_EQ(back.problems[i].character, c.problems[i].character);
      EXPECT_EQ(back.problems[i].malformed, c.problems[i].malformed);
      EXPECT_EQ(back.problems[i].suggestion, c.problems[i].suggestion);
    }
  }
}

TEST(EditorTextTest, ProblemsInTheOperatorsWords) {
  EXPECT_EQ(describeProblem({3, 7, U'—', false, "-"}),
            "line 3, column 7: \"—\" (U+2014) has no code page 437 form; \"-\" would do");
  EXPECT_EQ(describeProblem({1, 2, U'\u4E2D', false, ""}),
            "line 1, column 2: \"\u4E2D\" (U+4E2D) has no code page 437 form");
  // A control character is named by number alone: it must not reach the terminal.
  EXPECT_EQ(describeProblem({1, 1, U'\x1b', false, ""}),
            "line 1, column 1: (U+001B) has no code page 437 form");
  EXPECT_EQ(describeProblem({2, 1, 0xFFFD, true, ""}),
            "line 2, column 1: bytes that are not UTF-8");
}

TEST(EditorTextTest, AControlByteTheEditPutsInIsAProblem) {
  // The glyphs of control bytes that the copy held where they stand come
  // back as their bytes; the same glyphs typed elsewhere are characters the
  // operator meant, which the board would take as control bytes.
  const std::string file = "Title \x1b[1;33mgold\x1b[0m\r\n\x07 ring\r\n/***/\r\n";
  const std::string given = toEditorText(file);
  struct Case {
    const char* what;
    std::string edited;
    std::string bytes;  // suggestions in place
    std::vector<TextProblem> problems;
  };
  const Case cases[] = {
      {"nothing touched", given, file, {}},
      {"the line with them edited",
       "Title ←[1;33mGOLD←[0m\n• ring!\n/***/\n",
       "Title \x1b[1;33mGOLD\x1b[0m\r\n\x07 ring!\r\n/***/\r\n",
       {}},
      {"lines moved",
       "• ring\nTitle ←[1;33mgold←[0m\n/***/\n",
       "\x07 ring\r\nTitle \x1b[1;33mgold\x1b[0m\r\n/***/\r\n",
       {}},
      {"glyphs typed",
       "Title ←[1;33mgold←[0m\n• ring\n• more (← see above) ○ →\n/***/\n",
       "Title \x1b[1;33mgold\x1b[0m\r\n\x07 ring\r\n* more (<- see above) o ->\r\n/***/\r\n",
       {{3, 1, U'•', false, "*", 0x07},
        {3, 9, U'←', false, "<-", 0x1B},
        {3, 22, U'○', false, "o", 0x09},
        {3, 24, U'→', false, "->", 0x1A}}},
      {"a lone CR and LF typed, no suggestion",
       "Title ←[1;33mgold←[0m\n• ring\nx♪◙\n/***/\n",
       "Title \x1b[1;33mgold\x1b[0m\r\n\x07 ring\r\nx\r\n/***/\r\n",
       {{3, 2, U'♪', false, "", 0x0D}, {3, 3, U'◙', false, "", 0x0A}}},
      {"a colour sequence typed",
       "Title ←[1;33mgold←[0m\n• ring\n←[1;31mred\n/***/\n",
       "Title \x1b[1;33mgold\x1b[0m\r\n\x07 ring\r\n\x1b[1;31mred\r\n/***/\r\n",
       {}},
      {"saved with CR LF line ends", "Title ←[1;33mgold←[0m\r\n• ring\r\n/***/\r\n", file, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FromEditor back = fromEditedText(c.edited, given);
    EXPECT_EQ(back.bytes, c.bytes);
    ASSERT_EQ(back.problems.size(), c.problems.size());
    for (std::size_t i = 0; i < c.problems.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(back.problems[i].line, c.problems[i].line);
      EXPECT_EQ(back.problems[i].column, c.problems[i].column);
      EXPECT_EQ(back.problems[i].character, c.problems[i].character);
      EXPECT_EQ(back.problems[i].suggestion, c.problems[i].suggestion);
      EXPECT_EQ(back.problems[i].controlByte, c.problems[i].controlByte);
    }
  }
  // A raw CR that is no part of a CR LF line end is still a problem.
  EXPECT_EQ(fromEditedText("a\rb\r\nc\n", "").problems.size(), 2u);
  EXPECT_EQ(fromEditedText("a\r\nb\rc\r\n", "").bytes, "a\r\nbc\r\n");
  EXPECT_EQ(describeProblem({4, 1, U'•', false, "*", 0x07}),
            "line 4, column 1: \"•\" (U+2022) stands in code page 437 for the control byte "
            "0x07, not for a character; \"*\" would do");
}

TEST(EditorTextTest, AnEditOfAnyFileGivesBackWhatItDidNotTouch) {
  // Every byte value, and a large file with one line changed far from its
  // control bytes: exact, nothing to report.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(fromEditedText(toEditorText(all), toEditorText(all)).bytes, all);
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + " \x07\x1b[0m\r\n";
  std::string edited = toEditorText(big);
  edited.insert(edited.find("line 2500 "), "new words\n");
  const FromEditor back = fromEditedText(edited, toEditorText(big));
  EXPECT_TRUE(back.problems.empty());
  std::string expected = big;
  expected.insert(expected.find("line 2500 "), "new words\r\n");
  EXPECT_EQ(back.bytes, expected);

  // Too many lines changed to follow them one by one (every third, as a
  // search and replace does): the control bytes in them still stay.
  std::string replaced = toEditorText(big);
  std::string expectedBytes = big;
  for (const char digit : {'3', '6', '9'}) {
    const std::string mark = std::string(1, digit) + "!";
    for (std::size_t at = replaced.find(digit + std::string(" •")); at != std::string::npos;
         at = replaced.find(digit + std::string(" •"), at + 2)) {
      replaced.replace(at, 1, mark);
    }
    for (std::size_t at = expectedBytes.find(digit + std::string(" \x07")); at != std::string::npos;
         at = expectedBytes.find(digit + std::string(" \x07"), at + 2)) {
      expectedBytes.replace(at, 1, mark);
    }
  }
  const FromEditor mass = fromEditedText(replaced, toEditorText(big));
  EXPECT_TRUE(mass.problems.empty()) << mass.problems.size();
  EXPECT_EQ(mass.bytes, expectedBytes);
}

TEST(EditorTextTest, EveryFuzzInputComesBackExactly) {
  const std::filesystem::path corpus = test::sourceDir() / "fuzz" / "corpus";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const FromEditor back = fromEditorText(toEditorText(bytes));
    EXPECT_EQ(back.bytes, bytes) << entry.path().filename();
    EXPECT_TRUE(back.problems.empty()) << entry.path().filename();
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kavro::tools
