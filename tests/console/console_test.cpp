#include "console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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
  EXPECT_EQ(pauseLength(1, true), milliseconds(989));
  EXPECT_EQ(pauseLength(10, true), milliseconds(10000));
  EXPECT_EQ(pauseLength(1, false), milliseconds(1000));
  EXPECT_EQ(pauseLength(4294967, false), milliseconds(4294967000));
  EXPECT_EQ(pauseLength(4294968, false), std::nullopt);  // past 32 bits: a key alone
  EXPECT_EQ(pauseLength(0, true), std::nullopt);
  EXPECT_EQ(pauseLength(0, false), std::nullopt);
}

}  // namespace
}  // namespace kavro
