// The volume service of a host session: what a subscribed viewer hears and
// when, and how requests are checked and answered.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/VolumeSubscriber.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostChannel;
using hosttest::HostSessionRig;
using hosttest::MirrorTestViewer;
using hosttest::VolumeSubscriber;
using Volume = MirrorVolumeMessage;

// The support the rig's sink reports until a test changes it, as the first subscribe below shows.
const MirrorVolumeSupport everything{MirrorVolumeSupport::allowed, MirrorVolumeSupport::level,
                                     MirrorVolumeSupport::mute};

// Connects an introduced viewer over a fake channel, so the tests start with a running session
// that has no volume subscription yet.
class HostSessionVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSessionRig::Options options;
    options.fakeNetwork = true;
    rig_ = std::make_unique<HostSessionRig>(options);
    channel_ = rig_->connectFake(MirrorMessage::introduction(MirrorTestViewer::named("Viewer")));
    ASSERT_TRUE(channel_);
    viewer_.emplace(*rig_, channel_);
  }

  // Members are destroyed in reverse order, so the subscriber, which is built from *rig_, goes
  // before the channel and the rig.
  std::unique_ptr<HostSessionRig> rig_;
  std::shared_ptr<FakeHostChannel> channel_;
  std::optional<VolumeSubscriber> viewer_;
};

TEST_F(HostSessionVolumeTest, ASubscriberHearsSupportAndStateAtOnceThenOnlyChangesEveryTwoSeconds) {
  EXPECT_EQ(viewer_->poll(), 0) << "no poll before a subscribe";
  viewer_->deliver(Volume::subscribe());
  // Support comes before state, and both are sent without a poll. 50 and not muted are the sink's
  // starting values.
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::support(everything), Volume::state({50, false})}));
  viewer_->deliver(Volume::subscribe());
  EXPECT_TRUE(viewer_->heard().empty()) << "subscribed already";

  EXPECT_EQ(viewer_->poll(), 1);
  EXPECT_TRUE(viewer_->heard().empty()) << "nothing changed";
  // The support stays the same, so the next poll sends the state alone.
  rig_->sink->setVolume(everything, MirrorVolumeState(80, true));
  viewer_->poll();
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::state({80, true})}));
  const MirrorVolumeSupport noMute{MirrorVolumeSupport::allowed, MirrorVolumeSupport::level};
  rig_->sink->setVolume(noMute, std::nullopt);
  viewer_->poll();
  EXPECT_EQ(viewer_->heard(),
            (std::vector<Volume>{Volume::support(noMute), Volume::state({std::nullopt, false})}))
      << "an unreadable state is an unknown level, not muted";
}

// Unlike the case above, no level has been sent before, so support goes out alone and no unknown
// state follows it.
TEST_F(HostSessionVolumeTest, AnUnreadableStateIsNotTheFirstThingSent) {
  rig_->sink->setVolume(everything, std::nullopt);
  viewer_->deliver(Volume::subscribe());
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::support(everything)}));
}

TEST_F(HostSessionVolumeTest, RequestsAreAnsweredAfterTheStateAndOnlyAllowedOnesAct) {
  viewer_->deliver(Volume::request(1, MirrorVolumeAction::increase));
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::result(1, false)}))
      << "not subscribed: nothing acts";

  viewer_->deliver(Volume::subscribe());
  viewer_->heard();
  viewer_->deliver(Volume::request(2, MirrorVolumeAction::increase));
  // The increase moves the level from 50 to 56. The new state is sent before the result, so the
  // viewer knows the level by the time it learns of the success.
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::state({56, false}), Volume::result(2, true)}));

  // Changed without a poll, so the request itself finds the new support and reports it before the
  // refusal. The level is still 56, so no state is repeated.
  rig_->sink->setVolume({MirrorVolumeSupport::allowed, MirrorVolumeSupport::level},
                        MirrorVolumeState(56, false));
  viewer_->deliver(Volume::request(3, MirrorVolumeAction::mute));
  EXPECT_EQ(viewer_->heard(),
            (std::vector<Volume>{Volume::support({MirrorVolumeSupport::allowed, MirrorVolumeSupport::level}),
                                 Volume::result(3, false)}))
      << "a mute the host cannot do";

  rig_->session->setControlledAsync(false);
  viewer_->settle();
  // Discards whatever the loss of control made the session send, so that the next check sees the
  // answer to request 4 alone.
  viewer_->heard();
  viewer_->deliver(Volume::request(4, MirrorVolumeAction::decrease));
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::result(4, false)})) << "without control";
  // Of the four requests only number 2 reached the sink; the refused ones left no trace there.
  EXPECT_EQ(rig_->sink->applied(), (std::vector<MirrorVolumeAction>{MirrorVolumeAction::increase}));
}

TEST_F(HostSessionVolumeTest, ARequestIsCheckedAgainWhenItsTurnComes) {
  viewer_->deliver(Volume::subscribe());
  viewer_->heard();
  std::promise<void> release;
  // Holds the volume queue so that the request has to wait its turn behind this block.
  rig_->volumeQueue->async([wait = release.get_future().share()] { wait.wait(); });
  channel_->deliver(MirrorMessage::volume(Volume::request(5, MirrorVolumeAction::increase)));
  // The order matters: the request is taken in while the viewer still has control, and control
  // goes before the volume queue is released. A check made only on arrival would let the increase
  // through.
  rig_->settle();
  rig_->session->setControlledAsync(false);
  rig_->settle();
  release.set_value();
  viewer_->settle();
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::result(5, false)}));
  EXPECT_TRUE(rig_->sink->applied().empty());
}

}  // namespace
}  // namespace velmoria
