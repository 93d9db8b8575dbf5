// The display controller's volume actions against a real host session on a
// private X server whose output is a private sound server's null sink: what
// the viewer asks for is what the sink does, and what the sink does on the
// host is what the viewer shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"
#include "VelmoriaPlatform/TestSupport/PulseServer.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using livetest::LiveHost;
using testsupport::PulseServer;
using State = MirrorDisplay::State;
using Role = MirrorDisplay::Role;

const MirrorVolumeSupport everything{MirrorVolumeSupport::allowed, MirrorVolumeSupport::level,
                                     MirrorVolumeSupport::mute};

// The sink as the host reports it: the level in whole percent.
MirrorVolumeState shown(const platform::OutputVolumeState& sink) {
  return {static_cast<std::uint8_t>(std::lround(sink.level * 100)), sink.muted};
}

class MirrorDisplayLiveHostVolumeTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    std::string whyNot;
    pulse_ = PulseServer::start(&whyNot);
    if (!pulse_) GTEST_SKIP() << "no sound server for the host's volume: " << whyNot;
    if (!startXvfb(320, 240, "the display controller changing a real host's volume")) return;
    sink_ = std::make_shared<platform::OutputVolume>(pulse_->server(), PulseServer::callTimeout);
    sink_->setLevel(0.4);
    sink_->setMuted(false);
    LiveHost::Options options;
    options.pulseServer = pulse_->server();
    host_ = std::make_unique<LiveHost>(xvfb_->display(), std::move(options));
    const auto values = host_->start();
    ASSERT_TRUE(values);
    rig_.display->connect(*values, std::nullopt, MirrorQuality::standard);
    ASSERT_TRUE(waitFor([&] { return *rig_.display->state() == State::connected; }));
  }
  void TearDown() override {
    host_.reset();
    sink_.reset();
  }

  bool waitFor(const std::function<bool()>& done) { return rig_.loop->runUntil(done, 20s); }
  // The viewer shows `state` as the host last reported it.
  bool waitForShown(MirrorVolumeState state) {
    return waitFor([&] { return *rig_.display->volumeState() == std::optional(state); });
  }
  // The host reads its output again, as it does every two seconds.
  void poll() {
    host_->timers.fireMatching([](const auto& info) { return info.first == 2s; });
  }
  // The sink's level once `done` holds for it (volume keys act on the host's
  // own queue, with no answer to the viewer).
  bool waitForSink(const std::function<bool(const platform::OutputVolumeState&)>& done) {
    const auto until = std::chrono::steady_clock::now() + viewertest::eventWait;
    while (std::chrono::steady_clock::now() < until) {
      if (done(sink_->read())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<PulseServer> pulse_;
  std::shared_ptr<platform::OutputVolume> sink_;
  std::unique_ptr<LiveHost> host_;
  DisplayRig rig_;
};

TEST_F(MirrorDisplayLiveHostVolumeTest, UpDownAndMuteReachTheSinkAndTheSinkIsShown) {
  MirrorDisplay& display = *rig_.display;
  const double step = MirrorEventPoster::volumeStep;
  ASSERT_TRUE(waitFor([&] { return *display.volumeSupport() == std::optional(everything); }));
  ASSERT_TRUE(waitForShown({40, false}));
  ASSERT_EQ(*display.role(), Role::control);

  struct Case {
    MirrorVolumeAction action;
    double level;
    bool muted;
  };
  const Case cases[] = {
      {MirrorVolumeAction::increase, 0.4 + step, false},
      {MirrorVolumeAction::increase, 0.4 + 2 * step, false},
      {MirrorVolumeAction::decrease, 0.4 + step, false},
      {MirrorVolumeAction::mute, 0.4 + step, true},
      {MirrorVolumeAction::mute, 0.4 + step, false},
      {MirrorVolumeAction::mute, 0.4 + step, true},
      // Changing the level unmutes, as the volume keys do.
      {MirrorVolumeAction::decrease, 0.4, false},
  };
  std::uint32_t requests = 0;
  for (const Case& expected : cases) {
    SCOPED_TRACE(testing::Message() << "request " << requests + 1);
    ASSERT_TRUE(display.canPerformVolume(expected.action));
    display.adjustVolume(expected.action);
    EXPECT_EQ(*display.volumeID(), ++requests);
    EXPECT_EQ(*display.pendingVolume(), std::set{requests});
    // The host answers with its new reading, then with the result.
    ASSERT_TRUE(waitFor([&] { return display.pendingVolume()->empty(); }));
    const platform::OutputVolumeState sink = sink_->read();
    EXPECT_NEAR(sink.level, expected.level, 0.01);
    EXPECT_EQ(sink.muted, expected.muted);
    EXPECT_EQ(*display.volumeState(), std::optional(shown(sink)));
    EXPECT_FALSE(*display.volumeFailed());
  }

  // The host's own user turns it up: the next reading reaches the viewer.
  ASSERT_EQ(pulse_->run("pactl set-sink-volume test_null 70% && pactl set-sink-mute test_null 1"), 0);
  poll();
  ASSERT_TRUE(waitForShown({70, true}));

  // The volume keys of the viewer's keyboard go to the host as keys, which
  // its input sink turns into the same actions.
  rig_.press(mediaKeyCode(MirrorVolumeAction::mute));
  rig_.release(mediaKeyCode(MirrorVolumeAction::mute));
  ASSERT_TRUE(waitForSink([](const auto& state) { return !state.muted; }));
  rig_.press(mediaKeyCode(MirrorVolumeAction::decrease));
  rig_.release(mediaKeyCode(MirrorVolumeAction::decrease));
  ASSERT_TRUE(waitForSink([&](const auto& state) { return std::abs(state.level - (0.7 - step)) < 0.01; }));
  poll();
  EXPECT_TRUE(waitForShown(shown(sink_->read())));
}

}  // namespace
}  // namespace velmoria
