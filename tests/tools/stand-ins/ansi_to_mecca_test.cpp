#include "stand-ins/ansi_to_mecca.h"

#include <gtest/gtest.h>

namespace kavro::tools {
namespace {

struct ConversionCase {
  std::string_view ansi;
  std::string_view mecca;
  int tokens;
};

class AnsiToMeccaTable : public testing::TestWithParam<ConversionCase> {};

TEST_P(AnsiToMeccaTable, ConvertsColourSequencesAndCopiesTheRest) {
  MeccaConversion result = convertAnsiToMecca(GetParam().ansi);
  EXPECT_EQ(result.source, GetParam().mecca);
  EXPECT_EQ(result.colourTokens, GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AnsiToMeccaTable,
    testing::Values(
        // The bulletin's own sequences.
        ConversionCase{"\x1B[0;1;40;34m", "[lightblue on black]", 1},
        ConversionCase{"\x1B[0;1;44;33m", "[yellow on blue]", 1},
        ConversionCase{"\x1B[0;1;40;37m", "[white on black]", 1},
        // Every plain foreground, in ANSI order, onto the palette.
        ConversionCase{"\x1B[30m\x1B[31m\x1B[32m\x1B[33m\x1B[34m\x1B[35m\x1B[36m\x1B[37m",
                       "[black on black][red on black][green on black][brown on black]"
                       "[blue on black][magenta on black][cyan on black][lightgray on black]",
                       8},
        ConversionCase{"\x1B[1;30m\x1B[1;31m\x1B[32m\x1B[1;35m\x1B[36m",
                       "[darkgray on black][lightred on black][lightgreen on black]"
                       "[lightmagenta on black][lightcyan on black]",
                       5},
        // State carries over until reset; an empty parameter is 0.
        ConversionCase{"\x1B[1;33mTip:\x1B[0m press",
                       "[yellow on black]Tip:[lightgray on black] press", 2},
        ConversionCase{"\x1B[46m\x1B[1;31ma\x1B[22mb\x1B[m",
                       "[lightgray on cyan][lightred on cyan]a[red on cyan]b[lightgray on black]",
                       4},
        ConversionCase{"\x1B[;5;41mx\x1B[25;39;49m",
                       "[lightgray on red blink]x[lightgray on black]", 2},
        // Attributes without a token are dropped, the sequence still counts.
        ConversionCase{"\x1B[4;7;32m", "[green on black]", 1},
        // Literal brackets are doubled; a closing one needs nothing.
        ConversionCase{"a [b] [[c", "a [[b] [[[[c", 0},
        // Other escape sequences and line ends are copied byte for byte.
        ConversionCase{"\x1B[2J\x1B[1;1H\r\nx\x1A", "\x1B[[2J\x1B[[1;1H\r\nx\x1A", 0},
        ConversionCase{"end\x1B[1;3", "end\x1B[[1;3", 0}, ConversionCase{"\x1B", "\x1B", 0},
        ConversionCase{"", "", 0}));

TEST(AnsiToMecca, KeepsNulBytes) {
  std::string ansi("a\0b", 3);
  EXPECT_EQ(convertAnsiToMecca(ansi).source, ansi);
}

}  // namespace
}  // namespace kavro::tools
