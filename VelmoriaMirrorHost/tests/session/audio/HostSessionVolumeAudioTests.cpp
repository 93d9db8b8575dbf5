// The volume service of a host session against a private PulseAudio server
// with one null sink: what a subscribed viewer hears, and its requests acting
// on the real output.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"
#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/VolumeSubscriber.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/PulseServer.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostChannel;
using hosttest::HostSessionRig;
using hosttest::MirrorTestViewer;
using hosttest::VolumeSubscriber;
using testsupport::PulseServer;
using Volume = MirrorVolumeMessage;

// The complete set the host has to announce in its first answer to a subscriber; one flag missing
// or added fails the comparison.
const MirrorVolumeSupport everything{MirrorVolumeSupport::allowed, MirrorVolumeSupport::level,
                                     MirrorVolumeSupport::mute};

// Requests travel from the subscriber over the fake connection into the session, through the event
// poster to the default sink output, and so to the private server. The test checks both ends: the
// messages the viewer hears and the volume read back from the server.
class HostSessionVolumeAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = PulseServer::start(&whyNot);
    // Skipping returns from here with the other members still empty; the test body is then not
    // run, but TearDown() is, and its resets do nothing on empty members.
    if (!server_) GTEST_SKIP() << whyNot;
    volume_ = std::make_shared<platform::OutputVolume>(server_->server(), PulseServer::callTimeout);
    // A known start: 0.4 and not muted is what the first state reports as 40 and false.
    volume_->setLevel(0.4);
    volume_->setMuted(false);
    HostSessionRig::Options options;
    options.fakeNetwork = true;
    options.input = MirrorEventPoster::make(
        {nullptr, std::make_shared<MirrorDefaultSinkOutput>(volume_), [] { return true; },
         std::make_shared<MirrorVolumeJobs>(platform::DispatchQueue::create("test.volume.keys"))});
    rig_ = std::make_unique<HostSessionRig>(options);
    channel_ = rig_->connectFake(MirrorMessage::introduction(MirrorTestViewer::named("Viewer")));
    ASSERT_TRUE(channel_);
    viewer_.emplace(*rig_, channel_);
  }
  // Users go before what they use: the subscriber refers to the rig, and the volume talks to the
  // server, which is destroyed last, with the fixture's members.
  void TearDown() override {
    viewer_.reset();
    rig_.reset();
    volume_.reset();
  }

  std::unique_ptr<PulseServer> server_;
  std::shared_ptr<platform::OutputVolume> volume_;
  std::unique_ptr<HostSessionRig> rig_;
  std::shared_ptr<FakeHostChannel> channel_;
  // Optional because it can be built only once the rig and its channel exist.
  std::optional<VolumeSubscriber> viewer_;
};

TEST_F(HostSessionVolumeAudioTest, SubscribeChangeRequestAndMute) {
  viewer_->deliver(Volume::subscribe());
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::support(everything), Volume::state({40, false})}));

  // Changes the sink from outside the session, so the viewer learns of it only through the poll
  // that follows.
  ASSERT_EQ(server_->run("pactl set-sink-volume test_null 70%"), 0);
  viewer_->poll();
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::state({70, false})}))
      << "a change on the host is reported";
  // heard() gives only what came since the last call, so a poll that finds 70 unchanged must leave
  // it empty.
  viewer_->poll();
  EXPECT_TRUE(viewer_->heard().empty());

  // One step takes 70 to 76. The new state comes before the result, which carries the request's
  // number.
  viewer_->deliver(Volume::request(1, MirrorVolumeAction::increase));
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::state({76, false}), Volume::result(1, true)}));
  viewer_->deliver(Volume::request(2, MirrorVolumeAction::mute));
  EXPECT_EQ(viewer_->heard(), (std::vector<Volume>{Volume::state({76, true}), Volume::result(2, true)}));
  // Read back from the server: muting keeps the raised level. The tolerance of 0.01 allows for
  // rounding.
  EXPECT_TRUE(volume_->read().muted);
  EXPECT_NEAR(volume_->read().level, 0.7 + MirrorEventPoster::volumeStep, 0.01);
}

}  // namespace
}  // namespace velmoria
