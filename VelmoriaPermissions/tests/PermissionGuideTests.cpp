// The permission guide's flow and timing, on hand-driven main-thread timers:
// when it reads, when it tells its owner, when it closes its window.
#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaPermissions/PermissionGuide.h"
#include "VelmoriaPermissions/PermissionGuideWindow.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Pane = PermissionGuide::Pane;

std::size_t indexOf(Pane pane) {
  return pane == Pane::screenRecording ? 0 : 1;
}

class PermissionGuideTest : public ::testing::Test {
 protected:
  // A guide whose permissions are `live_` (reads_ counts the guide's reads).
  // With `ownerFlags` the owner answers isAllowed from flags of its own that
  // onChange brings up to date (as the host model does); without, it answers
  // with the live state.
  std::shared_ptr<PermissionGuide> make(bool ownerFlags = false) {
    PermissionGuide::Read isAllowed = [this](Pane pane) { return live_[indexOf(pane)]; };
    if (ownerFlags) isAllowed = [this](Pane pane) { return ownerAllowed_[indexOf(pane)]; };
    auto guide = PermissionGuide::create(
        [this](Pane pane) {
          ++reads_;
          return live_[indexOf(pane)];
        },
        isAllowed,
        [this] {
          ++changes_;
          if (updateOwnerOnChange_) ownerAllowed_ = live_;
        },
        {timers_, {}});
    guide->present = [this](Pane pane, std::optional<QRect> source) { presented_.push_back({pane, source}); };
    guide->dismiss = [this] { ++dismissed_; };
    return guide;
  }

  // Moves to just before the next poll, then onto it.
  void tick() { timers_->advance(500ms); }

  std::shared_ptr<platform::ManualMainTimers> timers_ = std::make_shared<platform::ManualMainTimers>();
  std::array<bool, 2> live_{false, false};
  std::array<bool, 2> ownerAllowed_{false, false};
  bool updateOwnerOnChange_ = false;
  int reads_ = 0;
  int changes_ = 0;
  std::vector<std::pair<Pane, std::optional<QRect>>> presented_;
  int dismissed_ = 0;
};

TEST_F(PermissionGuideTest, ReadsOnceAtCreationAndStartsNothing) {
  live_ = {true, false};
  auto guide = make();
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(guide->last(), (std::array<bool, 2>{true, false}));
  EXPECT_EQ(guide->guiding(), std::nullopt);
  EXPECT_FALSE(guide->isWatching());
  EXPECT_EQ(guide->interval, 500ms);
  EXPECT_EQ(timers_->pendingCount(), 0u);
  EXPECT_EQ(guide->window(), nullptr);
}

TEST_F(PermissionGuideTest, PollsEveryHalfSecondAndFinishesOnceTheGuidedPermissionIsGranted) {
  auto guide = make();
  const QRect button(700, 400, 28, 28);
  guide->guide(Pane::screenRecording, button);
  ASSERT_EQ(presented_.size(), 1u);
  EXPECT_EQ(presented_[0], (std::pair<Pane, std::optional<QRect>>{Pane::screenRecording, button}));
  EXPECT_EQ(reads_, 4) << "a fresh reading, not a poll";

  timers_->advance(499ms);
  EXPECT_EQ(reads_, 4) << "the first poll comes 0.5 s later, never at once";
  timers_->advance(1ms);
  EXPECT_EQ(reads_, 6);
  tick();
  EXPECT_EQ(reads_, 8);
  EXPECT_EQ(changes_, 0);

  live_[0] = true;
  tick();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(guide->guiding(), std::nullopt);
  EXPECT_EQ(dismissed_, 1);
  EXPECT_FALSE(guide->isWatching());

  // No poll after a finish that a poll caused.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(reads_, 10);
}

TEST_F(PermissionGuideTest, SwitchingPanesKeepsTheOneRunOfPolls) {
  auto guide = make();
  guide->guide(Pane::screenRecording, QRect(10, 10, 20, 20));
  timers_->advance(300ms);
  guide->guide(Pane::accessibility, std::nullopt);
  EXPECT_EQ(guide->guiding(), Pane::accessibility);
  ASSERT_EQ(presented_.size(), 2u);
  EXPECT_EQ(presented_[1], (std::pair<Pane, std::optional<QRect>>{Pane::accessibility, std::nullopt}));
  EXPECT_EQ(timers_->pendingCount(), 1u);
  const int readsBefore = reads_;
  timers_->advance(200ms);  // 0.5 s after the first guide(), not the second
  EXPECT_EQ(reads_, readsBefore + 2);

  // Only the guided pane ends the guide: Screen Recording granted now is
  // news, not the end.
  live_[0] = true;
  tick();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(guide->guiding(), Pane::accessibility);
  live_[1] = true;
  tick();
  EXPECT_EQ(guide->guiding(), std::nullopt);
}

TEST_F(PermissionGuideTest, TellsTheOwnerOfEveryChangeOncePerTickAndOfNothingElse) {
  live_ = {true, true};
  auto guide = make(/*ownerFlags=*/true);
  live_ = {false, true};  // changed while idle: taken in silently by guide()
  guide->guide(Pane::accessibility, std::nullopt);
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(guide->last(), (std::array<bool, 2>{false, true}));

  tick();
  EXPECT_EQ(changes_, 0) << "read says granted, but only the owner's isAllowed ends the guide";
  EXPECT_EQ(guide->guiding(), Pane::accessibility);

  live_[0] = true;  // the other pane changes
  tick();
  tick();
  EXPECT_EQ(changes_, 1) << "once, in the tick that saw it";

  live_[1] = false;  // revoked while guided
  tick();
  EXPECT_EQ(changes_, 2);

  live_[1] = true;  // and back between two ticks
  live_[1] = false;
  tick();
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(guide->guiding(), Pane::accessibility);
  EXPECT_TRUE(guide->isWatching());
}

TEST_F(PermissionGuideTest, AnOwnerUpdatedByTheChangeOfATickFinishesInThatSameTick) {
  auto guide = make(/*ownerFlags=*/true);
  updateOwnerOnChange_ = true;
  guide->guide(Pane::screenRecording, std::nullopt);
  live_[0] = true;
  tick();
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(guide->guiding(), std::nullopt);
  EXPECT_EQ(dismissed_, 1);
  EXPECT_EQ(timers_->pendingCount(), 0u);
}

TEST_F(PermissionGuideTest, CheckAndFinish) {
  auto guide = make(/*ownerFlags=*/true);
  guide->check();
  EXPECT_EQ(dismissed_, 0) << "check while idle does nothing";
  guide->finish();
  EXPECT_EQ(dismissed_, 1) << "finish while idle still dismisses";

  guide->guide(Pane::accessibility, std::nullopt);
  guide->check();
  EXPECT_EQ(guide->guiding(), Pane::accessibility);
  ownerAllowed_[1] = true;
  guide->check();
  EXPECT_EQ(guide->guiding(), std::nullopt);
  EXPECT_FALSE(guide->isWatching());
  EXPECT_EQ(dismissed_, 2);
}

TEST_F(PermissionGuideTest, GuidingRightAfterFinishStartsFreshWithoutDoublePolls) {
  auto guide = make();
  guide->guide(Pane::screenRecording, std::nullopt);
  timers_->advance(300ms);
  guide->finish();
  guide->guide(Pane::screenRecording, std::nullopt);
  EXPECT_TRUE(guide->isWatching());
  const int readsBefore = reads_;
  timers_->advance(200ms);  // where the finished run would have polled
  EXPECT_EQ(reads_, readsBefore);
  timers_->advance(300ms);  // 0.5 s after the new guide()
  EXPECT_EQ(reads_, readsBefore + 2);
  tick();
  EXPECT_EQ(reads_, readsBefore + 4);
}

TEST_F(PermissionGuideTest, ReleasingTheGuideEndsItsPolls) {
  auto guide = make();
  guide->guide(Pane::screenRecording, std::nullopt);
  guide.reset();
  const int readsBefore = reads_;
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(reads_, readsBefore);
}

TEST_F(PermissionGuideTest, WithoutAnIsAllowedOfItsOwnTheLiveStateEndsTheGuide) {
  auto guide =
      PermissionGuide::create([this](Pane pane) { return live_[indexOf(pane)]; }, {}, [] {}, {timers_, {}});
  guide->present = [](Pane, std::optional<QRect>) {};
  guide->guide(Pane::accessibility, std::nullopt);
  tick();
  EXPECT_EQ(guide->guiding(), Pane::accessibility);
  live_[1] = true;
  tick();
  EXPECT_EQ(guide->guiding(), std::nullopt);
}

// The guide's own window: made by the first present, kept, and left unmade
// by a dismiss that comes first.
TEST_F(PermissionGuideTest, TheBoundWindowIsMadeOnceByTheFirstPresent) {
  auto guide = PermissionGuide::create([](Pane) { return false; }, {}, [] {}, {timers_, {}});
  guide->finish();
  EXPECT_EQ(guide->window(), nullptr);
  guide->guide(Pane::screenRecording, QRect(100, 100, 28, 28));
  PermissionGuideWindow* window = guide->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pane(), Pane::screenRecording);
  guide->guide(Pane::accessibility, std::nullopt);
  EXPECT_EQ(guide->window(), window);
  EXPECT_EQ(window->pane(), Pane::accessibility);
  guide->finish();
  EXPECT_EQ(guide->window(), window);
  EXPECT_FALSE(window->isVisible());
}

TEST(PermissionGuideWindowPlacementTest, BelowTheSourceOrAboveItAndAlwaysOnTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize size(360, 200);
  struct Case {
    std::optional<QRect> source;
    QPoint expected;
  };
  const Case cases[] = {
      {std::nullopt, {460, 300}},              // centred
      {QRect(100, 100, 28, 28), {100, 136}},   // below, leading edges lined up
      {QRect(100, 700, 28, 28), {100, 492}},   // no room below: above
      {QRect(1200, 100, 28, 28), {920, 136}},  // kept inside on the right
      {QRect(-50, 100, 28, 28), {0, 136}},     // and on the left
      {QRect(100, 300, 28, 400), {100, 92}},   // tall source near the bottom: above it
      {QRect(100, 100, 28, 660), {100, 0}},    // no room either way: on the screen's top
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionGuideWindow::placement(c.source, size, screen), c.expected)
        << (c.source ? c.source->y() : -1);
  }
  EXPECT_EQ(PermissionGuideWindow::placement(QRect(1300, 900, 10, 10), size, QRect(1280, 0, 1920, 1080)),
            QPoint(1300, 692))
      << "a second screen's coordinates";
}

}  // namespace
}  // namespace velmoria
