// The day's turn as a plan and as steps: a turn stopped between any two of
// its installs leaves every file old or new and is finished by the next, and
// the standing rules move only what has no last day of its own.
#include "kavro-edit/day_turn.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kavro::edit {
namespace {

long day(int year, int month, int dayOfMonth) {
  return tools::dayNumber({year, month, dayOfMonth});
}

std::string record(std::string_view dateLine, std::string_view title, std::string_view body = "") {
  std::string text = std::string(dateLine) + "\r\n" + std::string(title) + "\r\n";
  if (!body.empty()) text += std::string(body) + "\r\n";
  return text + "/***/\r\n";
}

// Takes the identity from splitRecords itself, so a span line names its item just as the parser
// does. Expects bytes to hold at least one record, as at(0) throws otherwise.
std::string idOf(const std::string& bytes) {
  return tools::splitRecords(bytes).records.at(0).identity;
}

// One span line for NEWS.LIF: first day, last day, identity. A last day of "-" leaves the item
// without one, so it comes in on its first day and then falls under the standing rules.
std::string spanLine(std::string_view from, std::string_view until, const std::string& bytes) {
  return std::string(from) + " " + std::string(until) + " " + idOf(bytes) + " x\r\n";
}

const std::string kExpiring = record("20-12-26", "Expiring", "Until the 23rd.");
// Gets no span line in prepare, and with no keep or max-age rule there either, it must stay in
// NEWS.TXT through the turn.
const std::string kPlain = record("18-11-26", "Plain");
const std::string kComing = record("24-12-26", "Coming", "From the 24th.");
const std::string kLater = record("30-12-26", "Later");
const std::string kArchived = record("01-10-26", "Archived");

std::map<std::string, std::string> files(const test::TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : dir.names()) out[name] = dir.read(name);
  return out;
}

void prepare(const test::TempDir& dir) {
  dir.write("NEWS.TXT", kExpiring + kPlain);
  dir.write("NEWS.PND", kComing + kLater);
  dir.write("NEWS.OLD", kArchived);
  dir.write("NEWS.LIF", spanLine("2026-12-01", "2026-12-23", kExpiring) +
                            spanLine("2026-12-24", "-", kComing) +
                            spanLine("2026-12-30", "2027-01-05", kLater));
}

/// The first `steps` installs of a turn, in their order.
void turn(const tools::NewsFolder& folder, long today, int steps) {
  DayTurn turn(folder, today);
  ASSERT_TRUE(turn.refusal().empty()) << turn.refusal();
  // The order means a stopped turn can duplicate an item but not lose it: Expiring reaches
  // NEWS.OLD before it leaves NEWS.TXT, and Coming reaches NEWS.TXT before it leaves NEWS.PND.
  if (steps > 0) turn.installArchive();
  if (steps > 1) turn.installNews();
  if (steps > 2) turn.installPending();
}

TEST(DayTurn, StoppedBetweenAnyTwoStepsEveryFileIsOldOrNewAndTheNextTurnFinishes) {
  // One day past Expiring's last day and exactly Coming's first, so a single turn moves one item
  // out and one in, while Later waits for the 30th.
  const long today = day(2026, 12, 24);
  test::TempDir reference;
  prepare(reference);
  const std::map<std::string, std::string> before = files(reference);
  const tools::NewsFolder referenceFolder(reference.path().string());
  turn(referenceFolder, today, 3);
  const std::map<std::string, std::string> after = files(reference);
  EXPECT_EQ(after.at("NEWS.TXT"), kComing + kPlain);
  EXPECT_EQ(after.at("NEWS.OLD"), kExpiring + kArchived);
  EXPECT_EQ(after.at("NEWS.PND"), kLater);
  EXPECT_EQ(after.at("NEWS.BAK"), before.at("NEWS.TXT"));
  EXPECT_EQ(after.at("NEWS.LIF"), before.at("NEWS.LIF"));

  // 0 is a turn that installed nothing and 3 a complete one, so the finishing turn is also tried
  // on untouched and on finished files.
  for (int steps = 0; steps <= 3; ++steps) {
    SCOPED_TRACE("stopped after " + std::to_string(steps) + " installs");
    test::TempDir dir;
    prepare(dir);
    const tools::NewsFolder folder(dir.path().string());
    turn(folder, today, steps);
    for (const auto& [name, bytes] : files(dir)) {
      // NEWS.BAK is not in before, so it has to match the finished state as soon as it appears. A
      // name found in neither map makes after.at throw, which fails the test too.
      const bool old = before.contains(name) && before.at(name) == bytes;
      EXPECT_TRUE(old || after.at(name) == bytes) << name << " is neither:\n" << bytes;
    }
    DayTurn finishing(folder, today);
    const std::vector<std::string>& moves = finishing.plan().moves;
    // Only the first move is compared, because Coming still has to be brought in from NEWS.PND by
    // this same turn.
    if (steps == 1) {
      EXPECT_EQ(moves.front(),
                "NEWS.TXT: \"Expiring\" (20-12-26) is in NEWS.OLD already (a turn that was "
                "stopped); taken out of NEWS.TXT.");
    }
    if (steps == 2) {
      EXPECT_EQ(moves, (std::vector<std::string>{
                           "NEWS.PND: \"Coming\" (24-12-26) is in NEWS.TXT already (a turn that "
                           "was stopped); taken out of NEWS.PND."}));
    }
    if (steps == 3) {
      EXPECT_TRUE(moves.empty());
    }
    finishing.installArchive();
    finishing.installNews();
    finishing.installPending();
    // This includes NEWS.BAK: after two or three installs the finishing turn must not back up the
    // new NEWS.TXT over the old one.
    EXPECT_EQ(files(dir), after);
  }
}

TEST(DayTurn, StandingRulesMoveOnlyItemsWithoutALastDayOfTheirOwn) {
  test::TempDir dir;
  const tools::NewsFolder folder(dir.path().string());
  const std::string recent = record("20-12-26", "Recent");
  const std::string owned = record("01-09-26", "Own last day");  // old, but its own span rules
  const std::string november = record("18-11-26", "November");
  const std::string october = record("15-10-26", "October");
  const std::string undated = record("someday", "No date");
  const std::string coming = record("10-11-26", "Comes in late");
  tools::FolderState state;
  state.news = tools::splitRecords(recent + owned + undated + november + october);
  state.pending = tools::splitRecords(coming);
  // Coming's span has no last day, so both rules apply to it. On 24 December it is 44 days old and
  // passes max-age 60, but Recent and November are newer and fill keep 2. October, at 70 days,
  // fails on age.
  state.life = tools::parseLifeFile("keep 2\r\nmax-age 60\r\n" +
                                    spanLine("2026-08-01", "2027-01-31", owned) +
                                    spanLine("2026-12-24", "-", coming));
  const TurnPlan plan = planTurn(folder, state, day(2026, 12, 24));
  // October is older than 60 days. Of the dated rest Recent and November are
  // the two newest: the late arrival (10-11-26) goes straight on to the
  // archive, and the old item with a last day of its own stays.
  EXPECT_EQ(plan.moves,
            (std::vector<std::string>{
                "NEWS.PND -> NEWS.OLD: \"Comes in late\" (10-11-26), not among the 2 newest "
                "(keep 2).",
                "NEWS.TXT -> NEWS.OLD: \"October\" (15-10-26), older than 60 days (max-age 60)."}));
  ASSERT_TRUE(plan.news);
  EXPECT_EQ(*plan.news, recent + owned + undated + november);
  // The newly archived items stand in the order of the moves, the one from NEWS.PND first.
  EXPECT_EQ(*plan.archive, coming + october);
  // Set but empty: NEWS.PND is to be rewritten with nothing in it, unlike an unset value, which
  // stands for no change.
  EXPECT_EQ(*plan.pending, "");
  EXPECT_EQ(plan.newsItems, 4u);

  // The turn after changes nothing.
  tools::FolderState next;
  // Pending is left at its default because the first plan emptied it. The life file carries over
  // unchanged, still with the span of the item now archived.
  next.news = tools::splitRecords(*plan.news);
  next.archive = tools::splitRecords(*plan.archive);
  next.life = state.life;
  const TurnPlan again = planTurn(folder, next, day(2026, 12, 24));
  EXPECT_TRUE(again.moves.empty());
  EXPECT_FALSE(again.news || again.archive || again.pending);
}

}  // namespace
}  // namespace kavro::edit
