/*
 * Checks how mendFile() turns a file's bytes into code page 437 text with CR LF line ends, and how
 * formatFixes() words the result. Tables pair a source with the expected bytes, the encoding it
 * was read as and the report, compared to the letter. Many sources are mended again with tiny
 * block sizes, because the result must not depend on where a block ends. The later tests cover
 * what stops a mend, the notices about a doubtful encoding and the limit on listed entries.
 */
#include "checks/file_fix.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavro::check {
namespace {

using namespace std::string_literals;

// One source and what must come of it. An empty `changes` stands for the report "nothing to mend";
// otherwise `utf8` also picks the report's headline.
struct Case {
  const char* name;
  std::string source;
  std::string mended;
  bool utf8;
  std::vector<std::string> changes;  ///< as the report lists them
};

/// The report of the file mended as F, with F.BAK.
std::string reported(const MendedFile& mended) {
  // The backup's name is passed only when something changed; a refused or unchanged file has none.
  return formatFixes({{"F", true, mended, mended.changes.empty() ? "" : "F.BAK", std::nullopt}});
}

// The same expectations hold for the whole source at once and for the source in small blocks, for
// the bytes and for the report.
TEST(FileFixTest, MendsLineEndsAndUtf8) {
  const Case cases[] = {
      {"good file", "a\r\nb\r\n", "a\r\nb\r\n", false, {}},
      {"empty file", "", "", false, {}},
      {"LF throughout",
       "a\nb\nc\n",
       "a\r\nb\r\nc\r\n",
       false,
       {"lines 1-3: the line end LF made CR LF"}},
      {"mixed line ends",
       "a\r\nb\nc\nd\re\r\r\n",
       "a\r\nb\r\nc\r\nd\r\ne\r\n\r\n",
       false,
       {"lines 2-3: the line end LF made CR LF", "lines 4-5: the line end CR made CR LF"}},
      {"no last line end",
       "a\r\nb",
       "a\r\nb\r\n",
       false,
       {"line 2: the last line ended with CR LF"}},
      // The last line's end goes before a DOS end-of-file mark.
      {"end mark after an open line",
       "a\nb\x1a\x1a",
       "a\r\nb\r\n\x1a\x1a",
       false,
       {"line 1: the line end LF made CR LF", "line 2: the last line ended with CR LF"}},
      {"end marks inside a line",
       "a\x1a\x1a\xc3\xa9\n\x1a",
       "a\x1a\x1a\x82\r\n\x1a",
       true,
       {"line 1: the line end LF made CR LF",
        "line 1, column 4: \"é\" (U+00E9) written as the code page 437 byte 0x82"}},
      {"end mark alone", "a\r\n\x1a", "a\r\n\x1a", false, {}},
      {"UTF-8",
       "café\nnaïve ½ ╔═╗\n",
       "caf\x82\r\nna\x8bve \xab \xc9\xcd\xbb\r\n",
       true,
       {"lines 1-2: the line end LF made CR LF",
        "line 1, column 4: \"é\" (U+00E9) written as the code page 437 byte 0x82",
        "line 2, column 3: \"ï\" (U+00EF) written as the code page 437 byte 0x8B",
        "line 2, column 7: \"½\" (U+00BD) written as the code page 437 byte 0xAB",
        "line 2, column 9: \"╔\" (U+2554) written as the code page 437 byte 0xC9",
        "line 2, column 10: \"═\" (U+2550) written as the code page 437 byte 0xCD",
        "line 2, column 11: \"╗\" (U+2557) written as the code page 437 byte 0xBB"}},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBFStra\xC3\x9F"
       "e\r\n",
       "Stra\xE1"
       "e\r\n",
       true,
       {"line 1, column 1: the byte-order mark removed",
        "line 1, column 5: \"ß\" (U+00DF) written as the code page 437 byte 0xE1"}},
      {"ASCII with a byte-order mark",
       "\xEF\xBB\xBF"
       "a\r\n",
       "a\r\n",
       true,
       {"line 1, column 1: the byte-order mark removed"}},
      // Code page 437 bytes that are no UTF-8 stay as they are; so do control bytes.
      {"code page 437",
       "caf\x82\n\xC9\xCD\xBB\t\x07\0"s,
       "caf\x82\r\n\xC9\xCD\xBB\t\x07\0\r\n"s,
       false,
       {"line 1: the line end LF made CR LF", "line 2: the last line ended with CR LF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MendedFile mended = mendFile(c.source);
    EXPECT_TRUE(mended.refusals.empty());
    EXPECT_EQ(mended.readAsUtf8, c.utf8);
    EXPECT_EQ(mended.bytes, c.mended);
    // Three headlines are possible: nothing changed, mended after reading as UTF-8, or mended
    // without that.
    std::string report = c.changes.empty() ? "F: nothing to mend.\n"
                         : c.utf8 ? "F: mended, read as UTF-8; the previous file kept as F.BAK:\n"
                                  : "F: mended; the previous file kept as F.BAK:\n";
    // The order is checked too: a run of line ends stands at its first line, ahead of that line's
    // characters.
    for (const std::string& change : c.changes) report += "  " + change + "\n";
    EXPECT_EQ(reported(mended), report);
    // A CR, a UTF-8 sequence or a run of 0x1A cut by a block's end is read as one.
    for (std::size_t blockSize : {1, 2, 3, 5}) {
      // Size 1 parts each CR from its LF and each UTF-8 sequence into single bytes; size 2 cuts
      // "a\r\nb" between CR and LF.
      const MendedFile inBlocks = mendFile(c.source, {}, blockSize);
      EXPECT_EQ(inBlocks.bytes, c.mended) << blockSize;
      // Comparing the report as well shows that line and column numbers carry on across blocks.
      EXPECT_EQ(reported(inBlocks), report) << blockSize;
    }
  }
}

// Only empty lines after the last terminator go, and only in the news source.
TEST(FileFixTest, EmptyLinesAfterTheLastTerminatorGoFromTheNewsSource) {
  // `said` is the report without its headline, so "" means that nothing was changed.
  struct EmptyCase {
    std::string source;
    std::string mended;
    std::string said;
  };
  const std::string record = "24-12-26\r\nT\r\n/***/\r\n";
  const EmptyCase cases[] = {
      {record + "\r\n", record, "  line 4: the empty line after the last \"/***/\" line removed\n"},
      {record + "\n\r\r\n\x1A", record + "\x1A",
       "  lines 4-6: the empty lines after the last \"/***/\" line removed\n"},
      // Empty lines between records, or before text, are the source's own.
      {record + "\r\n" + record + "\n", record + "\r\n" + record,
       "  line 8: the empty line after the last \"/***/\" line removed\n"},
      {record + "\n\nPS\n", record + "\r\n\r\nPS\r\n", "  lines 4-6: the line end LF made CR LF\n"},
      {record + "  \r\n", record + "  \r\n", ""},
      {"/***/ end\r\n\r\n", "/***/ end\r\n",
       "  line 2: the empty line after the last \"/***/\" line removed\n"},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.source);
    // The largest size holds each of these sources in one block; the small ones spread the empty
    // lines over several, before it is known whether text follows.
    for (std::size_t blockSize : {1, 2, 3, 1 << 16}) {
      const MendedFile mended = mendFile(c.source, {.newsSource = true}, blockSize);
      EXPECT_EQ(mended.bytes, c.mended) << blockSize;
      const std::string report = reported(mended);
      // A report of one line leaves "" here, which matches an empty `said`.
      EXPECT_EQ(report.substr(report.find('\n') + 1), c.said) << blockSize;
    }
  }
  // A statement file keeps them.
  EXPECT_EQ(mendFile(record + "\r\n").bytes, record + "\r\n");
}

// Code page 437 box drawing can be valid UTF-8 ("┬┐" is "¿"): with CR LF
// line ends and only line and box glyphs among its high bytes, a file is
// taken for code page 437 and named, unless the operator says otherwise.
TEST(FileFixTest, BoxDrawingThatIsValidUtf8IsTakenForCodePage437) {
  using From = MendRules::From;
  // `from` is what the operator says about the encoding; Guess leaves the choice to mendFile().
  struct BoxCase {
    const char* name;
    std::string source;
    From from;
    bool utf8;
    std::string mended;
  };
  // The bytes C2 BF are "┬┐" in code page 437 and "¿" in UTF-8, which is written as A8. A guess
  // falls on code page 437 only if both signs agree: one LF or lone CR is enough for UTF-8, and so
  // is one high byte that is no box glyph, as A9 in "é" (C3 A9). An explicit `from` overrides both
  // signs.
  const BoxCase cases[] = {
      // "─┐┌│", "┬┐┬│": UTF-8 reads "Ŀڳ", "¿³".
      {"box glyphs, CR LF", "\xC4\xBF\xDA\xB3\r\n\xC2\xBF\xC2\xB3\r\n", From::Guess, false,
       "\xC4\xBF\xDA\xB3\r\n\xC2\xBF\xC2\xB3\r\n"},
      {"the same, valid UTF-8 alone", "x\xC2\xBF\r\n", From::Guess, false, "x\xC2\xBF\r\n"},
      {"said to be UTF-8", "x\xC2\xBF\r\n", From::Utf8, true, "x\xA8\r\n"},
      {"LF line ends: UTF-8", "x\xC2\xBF\n", From::Guess, true, "x\xA8\r\n"},
      {"a lone CR among CR LF: UTF-8", "x\xC2\xBF\r\ny\r", From::Guess, true, "x\xA8\r\ny\r\n"},
      {"a letter that is no box glyph: UTF-8", "caf\xC3\xA9\r\n", From::Guess, true, "caf\x82\r\n"},
      {"said to be code page 437", "caf\xC3\xA9\n", From::Cp437, false, "caf\xC3\xA9\r\n"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t blockSize : {1, 2, 1 << 16}) {
      const MendedFile mended = mendFile(c.source, {.from = c.from}, blockSize);
      EXPECT_EQ(mended.readAsUtf8, c.utf8);
      EXPECT_EQ(mended.bytes, c.mended);
      // boxDrawing is filled only when the guess itself chose code page 437; after an explicit
      // choice there is nothing to point out.
      EXPECT_EQ(mended.boxDrawing.empty(), c.utf8 || c.from == From::Cp437) << blockSize;
    }
  }
  // The notice comes although no byte changes, and stands ahead of the usual headline.
  EXPECT_EQ(reported(mendFile("x\xC2\xBF\r\n")),
            "F: read as code page 437, though it is valid UTF-8 as well (\"┬┐\" would be \"¿\"): "
            "with CR LF line ends and only line and box glyphs among its bytes of 0x80 and more "
            "it is taken for code page 437 box drawing. If it is UTF-8 text, say so: kavro-check "
            "--fix --from utf-8\nF: nothing to mend.\n");
}

// One refusal stops the whole file, so the report names neither the "é", which has a form, nor the
// LF line ends. Characters are counted, not bytes: "中" has three bytes but is column 6, two after
// the arrow. The closing advice is the one for a list in which at least one character has no
// proposal.
TEST(FileFixTest, ACharacterWithoutItsOwnFormStopsTheFix) {
  // Every one is named; a control byte's picture is no form of the character.
  const MendedFile mended = mendFile("caf\xC3\xA9 \xE2\x80\x94 x\nup \xE2\x86\x92 \xE4\xB8\xAD\n");
  EXPECT_TRUE(mended.readAsUtf8);
  EXPECT_EQ(reported(mended),
            "F: not mended (read as UTF-8); the file is left byte for byte as it was:\n"
            "  line 1, column 6: \"—\" (U+2014) has no code page 437 form; \"-\" would do\n"
            "  line 2, column 4: \"→\" (U+2192) stands in code page 437 for the control byte "
            "0x1A, not for a character; \"->\" would do\n"
            "  line 2, column 6: \"中\" (U+4E2D) has no code page 437 form\n"
            "  Code page 437 has no form for a character named here, and nothing is proposed: "
            "write it differently with kavro-edit F (its r puts in what would do for the "
            "others).\n");
}

// With replace, what kavro-edit proposes goes in, each listed; what has no
// proposal still stops the file.
TEST(FileFixTest, ReplaceTakesTheProposalsAndStopsWhereThereIsNone) {
  // Has one character with its own form (é) and six that can only be replaced. The literal is
  // split before the 5, which would otherwise belong to the hex escape.
  const std::string source =
      "caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9Cx\xE2\x80\x9D\xE2\x80\xA6 \xE2\x82\xAC"
      "5 \xE2\x86\x92\n";
  for (std::size_t blockSize : {1, 3, 1 << 16}) {
    const MendedFile mended = mendFile(source, {.replace = true}, blockSize);
    EXPECT_TRUE(mended.refusals.empty());
    EXPECT_EQ(mended.bytes, "caf\x82 - \"x\"... EUR5 ->\r\n");
    // Columns are those of the source, not of the longer result: "…" in column 11 becomes three
    // characters, yet "€" is still column 13. "é" is listed as written, not as replaced, since it
    // has its own byte.
    EXPECT_EQ(reported(mended),
              "F: mended, read as UTF-8; the previous file kept as F.BAK:\n"
              "  line 1: the line end LF made CR LF\n"
              "  line 1, column 4: \"é\" (U+00E9) written as the code page 437 byte 0x82\n"
              "  line 1, column 6: \"—\" (U+2014) replaced by \"-\"\n"
              "  line 1, column 8: \"“\" (U+201C) replaced by \"\"\"\n"
              "  line 1, column 10: \"”\" (U+201D) replaced by \"\"\"\n"
              "  line 1, column 11: \"…\" (U+2026) replaced by \"...\"\n"
              "  line 1, column 13: \"€\" (U+20AC) replaced by \"EUR\"\n"
              "  line 1, column 16: \"→\" (U+2192) replaced by \"->\"\n")
        << blockSize;
  }
  // Even with replace, a character without a proposal stops the file. The advice does not mention
  // the r of kavro-edit here, as no other character is waiting for it.
  const MendedFile none = mendFile("\xE4\xB8\xAD\n", {.replace = true});
  EXPECT_EQ(reported(none),
            "F: not mended (read as UTF-8); the file is left byte for byte as it was:\n"
            "  line 1, column 1: \"中\" (U+4E2D) has no code page 437 form\n"
            "  Code page 437 has no form for a character named here, and nothing is proposed: "
            "write it differently with kavro-edit F.\n");
  // Without replace, but with a proposal for each refused character, the advice names --replace
  // instead.
  const MendedFile all = mendFile("\xE2\x80\x94\n");
  EXPECT_NE(reported(all).find("\n  Let kavro-check --fix --replace put in what would do, each "
                               "listed; or write them differently with kavro-edit F.\n"),
            std::string::npos);
}

TEST(FileFixTest, AByteOrderMarkOnAFileThatIsNoUtf8IsSaidAndKept) {
  const MendedFile mended = mendFile(
      "\xEF\xBB\xBF"
      "a\r\ncaf\x82\r\n");
  EXPECT_FALSE(mended.readAsUtf8);
  // With blocks of one byte the mark and the bad byte arrive apart; the note must still give the
  // same position.
  EXPECT_EQ(mendFile("\xEF\xBB\xBF"
                     "a\r\ncaf\x82\r\n",
                     {}, 1)
                .note,
            mended.note);
  EXPECT_EQ(mended.bytes,
            "\xEF\xBB\xBF"
            "a\r\ncaf\x82\r\n");
  // The note has its own line before the headline, and is no change: no backup is named.
  EXPECT_EQ(reported(mended),
            "F: It begins with a UTF-8 byte-order mark, but the bytes at line 2, column 4 are not "
            "UTF-8: it is read as code page 437, the mark included.\nF: nothing to mend.\n");
}

// Entries beyond kListedPerFile are counted but not kept, for changes and refusals alike.
TEST(FileFixTest, LongListsAreCutAndCounted) {
  std::string mixed;
  std::string dashes;
  for (int i = 0; i < 60; ++i) {
    // Each pass adds two lines and two changes, the LF and the "é". The CR LF line between keeps
    // the LF lines from joining into one run, so 60 passes make 120 changes.
    mixed += "\xC3\xA9\nx\r\n";  // a run of one line end every other line
    dashes += "\xE2\x80\x94";
  }
  const MendedFile mended = mendFile(mixed);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(mended.changes.size(), kListedPerFile);
  EXPECT_EQ(mended.unlistedChanges, 120 - static_cast<long>(kListedPerFile));
  EXPECT_EQ(mended.changes[0].text, "the line end LF made CR LF");
  EXPECT_EQ(mended.changes[1].column, 1);  // "é" of line 1
  EXPECT_EQ(mended.changes.back().line, 49);
  EXPECT_NE(reported(mended).find("\n  ... and 70 more changes of the kinds above.\n"),
            std::string::npos);

  const MendedFile refused = mendFile(dashes);
  EXPECT_EQ(refused.refusals.size(), kListedPerFile);
  // 60 dashes less the 50 listed; the report's fixed numbers 70 and 10 hold only while
  // kListedPerFile is 50.
  EXPECT_EQ(refused.unlistedRefusals, 10);
  EXPECT_NE(reported(refused).find("\n  ... and 10 more characters of the kinds above.\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kavro::check
