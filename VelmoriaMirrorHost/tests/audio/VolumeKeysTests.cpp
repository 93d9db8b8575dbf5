// The volume keys a viewer sends, acted on against a real sound server: a
// private PulseAudio with one null sink, started by the fixture.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"
#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorHost/Input/MirrorMacEvent.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"
#include "VelmoriaPlatform/Audio/AudioError.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/PulseServer.h"

namespace velmoria {
namespace {

using testsupport::PulseServer;

// Sends key presses through a MirrorEventPoster and reads the effect back from a real sound
// server. SetUp builds the chain: a PulseServer, an OutputVolume talking to it, an output that
// wraps that volume, and the poster on top. The poster is given jobs built on queue_, so press()
// drains that queue before it returns and a test may read the sink straight away. A server that
// cannot start skips the test instead of failing it.
class VolumeKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = PulseServer::start(&whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
    // The sound server shares the machine with the whole parallel suite
    // (under ThreadSanitizer, too): give it time to answer.
    volume_ = std::make_shared<platform::OutputVolume>(server_->server(), PulseServer::callTimeout);
    auto output = std::make_shared<MirrorDefaultSinkOutput>(volume_);
    poster_ = MirrorEventPoster::make({nullptr, output, [] { return true; }, jobs_});
  }
  void TearDown() override {
    // Runs after a skipped SetUp too, when poster_ is still null. The poster goes first, then the
    // empty sync waits for jobs already queued while the volume and the server still exist.
    poster_.reset();
    queue_->sync([] {});
  }

  void press(std::uint16_t code) {
    poster_->post({MirrorMacEvent::key(code, true, false, 0)});
    poster_->post({MirrorMacEvent::key(code, false, false, 0)});
    queue_->sync([] {});
  }
  platform::OutputVolumeState state() {
    try {
      // A failed read is recorded as a test failure and yields a default state, so the remaining
      // expectations still run.
      return volume_->read();
    } catch (const platform::AudioError& error) {
      ADD_FAILURE() << error.what();
      return {};
    }
  }

  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.volume");
  std::shared_ptr<MirrorVolumeJobs> jobs_ = std::make_shared<MirrorVolumeJobs>(queue_);
  // Declared before volume_ and poster_, so it is destroyed after them.
  std::unique_ptr<PulseServer> server_;
  std::shared_ptr<platform::OutputVolume> volume_;
  std::shared_ptr<MirrorEventPoster> poster_;
};

TEST_F(VolumeKeysTest, UpDownAndMuteChangeTheDefaultSink) {
  volume_->setLevel(0.5);
  volume_->setMuted(true);

  press(72);  // up: one step, and unmuted
  EXPECT_NEAR(state().level, 0.5 + MirrorEventPoster::volumeStep, 0.01);
  EXPECT_FALSE(state().muted);

  press(73);
  press(73);  // down twice
  // One step up and two down from 0.5 leave the level one step below 0.5.
  EXPECT_NEAR(state().level, 0.5 - MirrorEventPoster::volumeStep, 0.01);

  press(74);  // mute toggles, the level stays
  EXPECT_TRUE(state().muted);
  EXPECT_NEAR(state().level, 0.5 - MirrorEventPoster::volumeStep, 0.01);
  press(74);
  EXPECT_FALSE(state().muted);

  const auto reported = poster_->volumeState();
  ASSERT_TRUE(reported);
  ASSERT_TRUE(reported->level);
  // The poster reports a percentage where state() gives a fraction: 0.44 there is 44 here. The
  // tolerance of 1 allows for rounding.
  EXPECT_NEAR(*reported->level, std::round((0.5 - MirrorEventPoster::volumeStep) * 100), 1.0);
}

TEST_F(VolumeKeysTest, StepsStopAtTheEnds) {
  // Starts 0.02 from the end, so a larger step would pass 1.0 if it were not cut off there.
  volume_->setLevel(0.98);
  press(72);
  EXPECT_NEAR(state().level, 1.0, 0.01);
  volume_->setLevel(0.02);
  press(73);
  EXPECT_NEAR(state().level, 0.0, 0.01);
}

TEST_F(VolumeKeysTest, AServerThatWentAwayIsReportedNotFatal) {
  // The poster was built while the server ran. The key press must not throw, and the poster then
  // reports no state, while a direct read does throw.
  server_->stop();
  press(72);
  EXPECT_FALSE(poster_->volumeState());
  EXPECT_THROW(volume_->read(), platform::AudioError);
}

}  // namespace
}  // namespace velmoria
