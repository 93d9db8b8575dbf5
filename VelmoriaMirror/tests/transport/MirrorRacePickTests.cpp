/*
 * Checks how MirrorRacePick chooses between several connecting channels, using ready, failed and
 * grace-expired events and no real connections. FakeClockRace feeds it the events of a timeline,
 * turns a StartGrace decision into a deadline on a fake clock and keeps the first final decision
 * with its time. The table replays such timelines and compares winner, time and number of grace
 * waits. The plain tests below it call the pick directly and look at its state between events.
 */
#include "VelmoriaMirror/Race/MirrorRacePick.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmoria {
namespace {

using Decision = MirrorRacePick::Decision;

// Drives a pick the way the race does, on a fake clock: a grace wait the pick
// asks for expires `grace` seconds later unless the race has finished by then.
class FakeClockRace {
 public:
  struct Outcome {
    std::optional<std::size_t> winner;  // none: given up
    double at = 0;
    bool operator==(const Outcome&) const = default;
  };

  FakeClockRace(std::size_t count, double grace) : grace_(grace) { pick_.count = count; }

  // Runs a grace wait that falls due on the way at its own time, so a winner is stamped with the
  // deadline and not with `t`. With B ready at 0.1 and the next step at 10, the clock stops at 0.4
  // first. A deadline equal to `t` also goes before the event at `t`.
  void advanceTo(double t) {
    if (graceDeadline_ && *graceDeadline_ <= t) {
      now_ = *graceDeadline_;
      // Cleared before act(), because the decision may start a new wait and its deadline must
      // survive.
      graceDeadline_.reset();
      act(pick_.graceExpired());
    }
    now_ = t;
  }
  void ready(std::size_t i) { act(pick_.markReady(i)); }
  void failed(std::size_t i) { act(pick_.markFailed(i)); }

  const std::optional<Outcome>& outcome() const { return outcome_; }
  int graceWaits() const { return graceWaits_; }

 private:
  void act(const Decision& decision) {
    if (outcome_) return;  // finished: later events are ignored
    if (std::holds_alternative<Decision::StartGrace>(decision.value)) {
      ++graceWaits_;
      graceDeadline_ = now_ + grace_;
    } else if (std::holds_alternative<Decision::GiveUp>(decision.value)) {
      outcome_ = Outcome{std::nullopt, now_};
    } else if (const auto* w = std::get_if<Decision::Winner>(&decision.value)) {
      outcome_ = Outcome{w->index, now_};
    }
  }

  MirrorRacePick pick_;
  double grace_;
  double now_ = 0;
  std::optional<double> graceDeadline_;
  std::optional<Outcome> outcome_;
  int graceWaits_ = 0;
};

// Events of a case must be listed in time order: advanceTo sets the clock to whatever time it is
// given, even an earlier one.
struct Event {
  double at;
  bool ready;  // false: failed
  std::size_t index;
};

struct TimelineCase {
  std::string name;
  std::vector<Event> events;
  std::optional<FakeClockRace::Outcome> expected;  // none: still undecided at 10 s
  int graceWaits;
};

constexpr std::size_t A = 0, B = 1, C = 2;
Event readyAt(double t, std::size_t i) {
  return {t, true, i};
}
Event failAt(double t, std::size_t i) {
  return {t, false, i};
}
FakeClockRace::Outcome wins(std::size_t i, double t) {
  return {i, t};
}
FakeClockRace::Outcome givesUp(double t) {
  return {std::nullopt, t};
}

class RacePickTimeline : public testing::TestWithParam<TimelineCase> {};

// Three addresses A, B, C in order; grace 0.3 s.
TEST_P(RacePickTimeline, PicksTheExpectedChannelAtTheExpectedTime) {
  const TimelineCase& c = GetParam();
  FakeClockRace race(3, 0.3);
  for (const Event& e : c.events) {
    race.advanceTo(e.at);
    if (e.ready) {
      race.ready(e.index);
    } else {
      race.failed(e.index);
    }
  }
  // Far beyond the last event plus the grace, so a wait still pending after the events gets to
  // expire.
  race.advanceTo(10);
  // Fatal on a mismatch, since the checks below read the outcome without testing it again.
  ASSERT_EQ(race.outcome().has_value(), c.expected.has_value());
  if (c.expected) {
    EXPECT_EQ(race.outcome()->winner, c.expected->winner);
    // Deadlines are sums such as 0.1 + 0.3, which need not equal the literal 0.4 exactly.
    EXPECT_NEAR(race.outcome()->at, c.expected->at, 1e-9);
  }
  EXPECT_EQ(race.graceWaits(), c.graceWaits);
}

// The wait belongs to the race and not to the channel that started it. In
// LaterReadyAfterEmptyGraceStartsNewWait, C asks for a wait at 0.1 and fails at 0.2, yet the wait
// runs on to 0.4 and ends with nothing ready. B at 0.5 therefore starts a second one, which ends
// at 0.8 with B as winner. In SecondReadyDuringGraceStartsNoOtherWait, B joins C's wait at 0.2 and
// wins at 0.4, not at 0.5.
INSTANTIATE_TEST_SUITE_P(
    DecisionTable, RacePickTimeline,
    testing::Values(
        TimelineCase{"FirstAddressReadyWinsAtOnce", {readyAt(0.05, A), readyAt(0.06, B)}, wins(A, 0.05), 0},
        TimelineCase{"EarlierReadyDuringGraceWinsThen", {readyAt(0.1, B), readyAt(0.2, A)}, wins(A, 0.2), 1},
        TimelineCase{
            "EarlierFailingDuringGraceLetsLaterWin", {readyAt(0.1, B), failAt(0.2, A)}, wins(B, 0.2), 1},
        TimelineCase{"LaterWinsWhenGraceEndsWithEarlierConnecting", {readyAt(0.1, B)}, wins(B, 0.4), 1},
        TimelineCase{"LastWinsOnFailureOfAllEarlier",
                     {readyAt(0.1, C), failAt(0.15, A), failAt(0.2, B)},
                     wins(C, 0.2),
                     1},
        TimelineCase{"ReadyThenFailedDuringGraceLeavesNothingAtItsEnd",
                     {readyAt(0.1, C), failAt(0.2, C)},
                     std::nullopt,
                     1},
        TimelineCase{"LaterReadyAfterEmptyGraceStartsNewWait",
                     {readyAt(0.1, C), failAt(0.2, C), readyAt(0.5, B)},
                     wins(B, 0.8),
                     2},
        TimelineCase{"FirstReadyAfterEmptyGraceWinsAtOnce",
                     {readyAt(0.1, C), failAt(0.2, C), readyAt(0.5, A)},
                     wins(A, 0.5),
                     1},
        TimelineCase{"AllFailedGivesUpAtTheLastFailure",
                     {failAt(0.1, B), failAt(0.2, A), failAt(0.3, C)},
                     givesUp(0.3),
                     0},
        TimelineCase{"ReadyOfAFailedIndexIsIgnored",
                     {failAt(0.1, A), readyAt(0.2, A), readyAt(0.3, B)},
                     wins(B, 0.3),
                     0},
        TimelineCase{
            "SecondReadyDuringGraceStartsNoOtherWait", {readyAt(0.1, C), readyAt(0.2, B)}, wins(B, 0.4), 1},
        TimelineCase{"NothingReadyStaysUndecided", {failAt(0.1, A)}, std::nullopt, 0}),
    [](const testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

TEST(RacePick, NoChannelsGivesUp) {
  MirrorRacePick pick;
  EXPECT_EQ(pick.decide(), Decision::giveUp());
}

// Compares the whole pick before and after, so a late ready must leave no trace in its state
// either.
TEST(RacePick, ReadyOfAFailedIndexChangesNothing) {
  MirrorRacePick pick;
  pick.count = 2;
  EXPECT_EQ(pick.markFailed(0), Decision::nothing());
  const MirrorRacePick before = pick;
  EXPECT_EQ(pick.markReady(0), Decision::nothing());
  EXPECT_EQ(pick, before);
}

// The failure empties the ready set but leaves the wait running: `waiting` falls at the expiry.
// Index 0 may still connect until then, so giving up comes with its failure and not before.
TEST(RacePick, FailureRemovesAReadyIndex) {
  MirrorRacePick pick;
  pick.count = 2;
  EXPECT_EQ(pick.markReady(1), Decision::startGrace());
  EXPECT_TRUE(pick.waiting);
  EXPECT_EQ(pick.markFailed(1), Decision::nothing());
  EXPECT_TRUE(pick.ready.empty());
  EXPECT_EQ(pick.graceExpired(), Decision::nothing());
  EXPECT_FALSE(pick.waiting);
  EXPECT_EQ(pick.markFailed(0), Decision::giveUp());
}

// Sets the state by hand, since the expiry has to reach the give-up decision without a markFailed
// call just before it.
TEST(RacePick, GraceExpiryGivesUpWhenEverythingFailed) {
  MirrorRacePick pick;
  pick.count = 2;
  pick.failed = {0, 1};
  pick.waiting = true;
  EXPECT_EQ(pick.graceExpired(), Decision::giveUp());
}

}  // namespace
}  // namespace velmoria
