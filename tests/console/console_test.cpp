/*
 * Checks how long a pause lasts when counted in clock ticks or in milliseconds, and whether output
 * goes to a drawn screen or to a plain stream. The pause checks call pauseTicks and pauseLength
 * with fixed arguments. The sink checks fill a StandardStreams by hand and pass it to chooseSink,
 * so they need no real terminal and no case depends on another.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace kavro {
namespace {

struct PauseCase {
  int seconds;
  long long ticks;
};

TEST(PauseLengthTest, TicksRoundTheFifthUpFromThree) {
  for (PauseCase c :
       {PauseCase{0, 0}, PauseCase{1, 18}, PauseCase{2, 36}, PauseCase{3, 55}, PauseCase{4, 73},
        PauseCase{5, 91}, PauseCase{7, 127}, PauseCase{8, 146}, PauseCase{10, 182}}) {
    EXPECT_EQ(pauseTicks(c.seconds), c.ticks) << c.seconds;
  }
}

TEST(PauseLengthTest, DosCountsTicksOs2Milliseconds) {
  using std::chrono::milliseconds;
  // One second is 18 whole ticks, and 18 / 18.2 of a second rounds to 989 ms; ten seconds are
  // exactly 182 ticks, so nothing is lost there.
  EXPECT_EQ(pauseLength(1, true), milliseconds(989));
  EXPECT_EQ(pauseLength(10, true), milliseconds(10000));
  EXPECT_EQ(pauseLength(1, false), milliseconds(1000));
  // 4294967000 still fits in 32 unsigned bits, whose largest value is 4294967295; one second more
  // gives 4294968000, which does not.
  EXPECT_EQ(pauseLength(4294967, false), milliseconds(4294967000));
  EXPECT_EQ(pauseLength(4294968, false), std::nullopt);  // past 32 bits: a key alone
  EXPECT_EQ(pauseLength(0, true), std::nullopt);
  EXPECT_EQ(pauseLength(0, false), std::nullopt);
}

// The start's whole choice of sink, from the streams as it found them.
TEST(ChooseSinkTest, ScreenOnlyForAForegroundTerminalOfEnoughRowsThatTermNames) {
  using console::Sink;
  using host::OutputKind;
  using host::TerminalSize;
  struct Case {
    std::optional<std::string> term;
    std::optional<TerminalSize> size;
    OutputKind output;
    bool inForeground;
    console::SinkChoice expected;
  };
  // Serves both as the size expected with a plain sink, whatever the terminal reports, and as the
  // fallback for a screen of unknown size. The row limit for a screen lies between 21 and 22.
  const TerminalSize plain{25, 80};
  const Case cases[] = {
      {"xterm", TerminalSize{24, 80}, OutputKind::Terminal, true, {Sink::Screen, {24, 80}}},
      {"xterm", TerminalSize{22, 80}, OutputKind::Terminal, true, {Sink::Screen, {22, 80}}},
      {"xterm", TerminalSize{21, 80}, OutputKind::Terminal, true, {Sink::Plain, plain}},
      {"xterm", TerminalSize{1, 1}, OutputKind::Terminal, true, {Sink::Plain, plain}},
      // A narrow or tall terminal keeps its size; one that does not say is 25 by 80.
      {"linux", TerminalSize{60, 40}, OutputKind::Terminal, true, {Sink::Screen, {60, 40}}},
      {"xterm", std::nullopt, OutputKind::Terminal, true, {Sink::Screen, plain}},
      // TERM unset, empty or "dumb" (that spelling only) is no screen.
      {std::nullopt, TerminalSize{24, 80}, OutputKind::Terminal, true, {Sink::Plain, plain}},
      {"", TerminalSize{24, 80}, OutputKind::Terminal, true, {Sink::Plain, plain}},
      {"dumb", TerminalSize{24, 80}, OutputKind::Terminal, true, {Sink::Plain, plain}},
      {"DUMB", TerminalSize{24, 80}, OutputKind::Terminal, true, {Sink::Screen, {24, 80}}},
      // In the background the terminal is never ours.
      {"xterm", TerminalSize{24, 80}, OutputKind::Terminal, false, {Sink::Plain, plain}},
      {"xterm", TerminalSize{24, 80}, OutputKind::Pipe, true, {Sink::Plain, plain}},
      {"xterm", TerminalSize{24, 80}, OutputKind::Socket, true, {Sink::Plain, plain}},
      {"xterm", TerminalSize{24, 80}, OutputKind::File, true, {Sink::Plain, plain}},
  };
  for (const Case& c : cases) {
    host::StandardStreams streams;
    streams.output = c.output;
    streams.term = c.term;
    streams.inForeground = c.inForeground;
    streams.size = c.size;
    const console::SinkChoice got = console::chooseSink(streams);
    EXPECT_EQ(got, c.expected) << "TERM=" << c.term.value_or("(unset)") << " rows "
                               << (c.size ? c.size->rows : -1) << " output "
                               << static_cast<int>(c.output) << " foreground " << c.inForeground;
  }
}

}  // namespace
}  // namespace kavro
