// A real host session on a private X server serves a real viewer over
// loopback TLS: the screen as the viewer decodes it, the pacing by the
// viewer's acknowledgements, key frames on request and the idle refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "support/X11SessionRig.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::ManualSessionTimers;
using hosttest::MirrorTestViewer;
using hosttest::ScreenPainter;
using hosttest::X11SessionRig;
using State = MirrorTestViewer::State;

// The X server, the painter and the picture the viewer decodes share this size, so probe
// coordinates need no scaling.
constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr ScreenPainter::Colour red{230, 30, 30};
constexpr ScreenPainter::Colour blue{30, 40, 220};
constexpr ScreenPainter::Colour green{40, 200, 60};

// The pixel comes as blue, green, red and is turned round for the message: {30, 30, 230} prints as
// rgb(230,30,30).
std::string describe(std::array<std::uint8_t, 3> bgr) {
  return "rgb(" + std::to_string(bgr[2]) + "," + std::to_string(bgr[1]) + "," + std::to_string(bgr[0]) + ")";
}

// The type of the first NAL unit of a sample (each behind a 4-byte length).
int firstNalType(const Bytes& sample) {
  // Four length bytes and at least one byte of NAL header are needed. The -1 for anything shorter
  // equals no NAL type, so the IDR checks fail on it.
  if (sample.size() < 5) return -1;
  return platform::hevc::nalType(ByteView(sample).subspan(4));
}

class HostSessionPictureTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    // The painter and the rig both need the display, so neither is made without a server; TearDown
    // copes with the empty rig.
    if (!startXvfb(screenWidth, screenHeight, "host session pictures")) return;
    painter_ = std::make_unique<ScreenPainter>(xvfb_->display(), 0, 0, screenWidth, screenHeight);
    ASSERT_TRUE(painter_->ready());
    // Painted before the session exists, so the first captured picture already shows all of it.
    // Green comes last because its square, 256 to 383 across and 176 to 303 down, covers part of
    // both halves.
    painter_->fill(0, 0, screenWidth / 2, screenHeight, red);
    painter_->fill(screenWidth / 2, 0, screenWidth / 2, screenHeight, blue);
    painter_->fill(256, 176, 128, 128, green);
    rig_ = std::make_unique<X11SessionRig>(xvfb_->display());
  }
  void TearDown() override { rig_.reset(); }

  // Fires the idle refresh once; true when it was scheduled.
  bool refresh() {
    // The timer is known only by its timing: first after 100 ms, then every 1/60 s, which integer
    // division makes 16,666,666 ns. No match means the refresh is parked.
    return rig_->timers.fireMatching([](const ManualSessionTimers::Info& info) {
      return info.first == 100ms && info.interval == std::chrono::nanoseconds(1'000'000'000 / 60);
    }) == 1;
  }
  // How often the idle refresh was scheduled: once per frame the capture delivered.
  int framesCaptured() const {
    // Stays 0 until the session has made the refresh timer.
    int schedules = 0;
    for (const auto& info : rig_->timers.all()) {
      if (info.first == 100ms) schedules = info.schedules;
    }
    return schedules;
  }
  bool waitForCapturedFrames(int count) const {
    // Each round lets the session's queue run instead of sleeping. The count is read once more
    // after the loop, so a frame taken in right at the deadline still counts.
    const auto deadline = std::chrono::steady_clock::now() + hosttest::eventWait;
    while (framesCaptured() < count && std::chrono::steady_clock::now() < deadline) {
      hosttest::settle(rig_->session->queue());
    }
    return framesCaptured() >= count;
  }

  std::unique_ptr<ScreenPainter> painter_;
  std::unique_ptr<X11SessionRig> rig_;
};

TEST_F(HostSessionPictureTest, TheViewerWithTheInvitationValuesSeesTheScreenAndOthersSeeNothing) {
  auto viewer = rig_->connect();
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(viewer->waitForPictures(1)) << "a still screen is sent once";
  const State state = viewer->snapshot();
  const auto videos = state.videos();
  ASSERT_FALSE(videos.empty());
  ASSERT_TRUE(videos[0].isKeyFrame);
  // The decoder knows nothing before the first frame, so that frame has to bring its own VPS, SPS
  // and PPS, in this order.
  ASSERT_EQ(videos[0].parameterSets.size(), 3u);
  EXPECT_EQ(platform::hevc::nalType(videos[0].parameterSets[0]), platform::hevc::vpsNal);
  EXPECT_EQ(platform::hevc::nalType(videos[0].parameterSets[1]), platform::hevc::spsNal);
  EXPECT_EQ(platform::hevc::nalType(videos[0].parameterSets[2]), platform::hevc::ppsNal);

  const MirrorTestViewer::Picture& picture = *state.lastPicture;
  ASSERT_EQ(picture.width, screenWidth);
  ASSERT_EQ(picture.height, screenHeight);
  // Each probe lies well inside one colour, away from edges that encoding blurs. The green one at
  // (280, 200) is inside the square but 40 pixels left of and above the centre (320, 240).
  const struct {
    int x, y;
    ScreenPainter::Colour colour;
  } probes[] = {{80, 80, red},
                {160, 400, red},
                {560, 80, blue},
                {480, 400, blue},
                {280, 200, green}};  // the pointer rests at the centre
  for (const auto& probe : probes) {
    EXPECT_TRUE(ScreenPainter::near(picture.at(probe.x, probe.y), probe.colour))
        << probe.x << "," << probe.y << ": " << describe(picture.at(probe.x, probe.y));
  }
  EXPECT_TRUE(rig_->logs.contains("Capture 640x480 60fps"));

  // Only the port comes from the running session. The other values are from a separate
  // loopbackValues() call, so the stranger reaches the listener without the invitation.
  MirrorSessionValues other = hosttest::loopbackValues();
  other.port = rig_->bound->port;
  auto stranger = MirrorTestViewer::connect(other);
  // Once the connection has ended nothing more can arrive, so the two checks below are final and
  // not just early.
  ASSERT_TRUE(stranger->waitForEnd());
  EXPECT_FALSE(stranger->snapshot().ready);
  EXPECT_TRUE(stranger->snapshot().messages.empty());
}

TEST_F(HostSessionPictureTest, AViewerThatStopsAcknowledgingHasTwoFramesAtMostAndAcksResumeTheStream) {
  MirrorTestViewer::Options options;
  // Set before connecting, so that even the first frame stays unacknowledged and takes one of the
  // two places.
  options.acknowledgeFrames = false;
  auto viewer = rig_->connect(options);
  ASSERT_TRUE(viewer->waitForVideoFrames(1));
  int painted = framesCaptured();
  // Odd steps paint green and even ones red, so steps 1 to 5 each change the picture. Waiting for
  // the capture after each fill keeps several fills from merging into one captured frame.
  const auto paint = [&](int step) {
    painter_->fill(0, 0, 64, 64, step % 2 ? green : red);
    ASSERT_TRUE(waitForCapturedFrames(++painted)) << "the session took the new picture in";
  };
  paint(1);
  ASSERT_TRUE(viewer->waitForVideoFrames(2));
  // Four more pictures are captured while frames 1 and 2 are still open; none of them may be sent.
  for (int step = 2; step < 6; ++step) paint(step);
  hosttest::settle(rig_->session->queue());
  EXPECT_EQ(viewer->snapshot().videoFrames, 2u) << "nothing more while two frames wait for acknowledgement";

  // One acknowledgement frees one place, so the four waiting pictures shrink to a single third
  // frame.
  viewer->acknowledge();
  ASSERT_TRUE(viewer->waitForVideoFrames(3)) << "the newest picture follows an acknowledgement";
  // Three frames have come and one was acknowledged, so two are still open. Clearing them and
  // acknowledging by itself from here on lets the stream run freely again.
  viewer->setAcknowledging(true);
  viewer->acknowledge(2);
  paint(7);
  // Four decoded pictures mean that every frame sent was decodable, although captured pictures
  // were skipped in between. Step 7 is odd, hence green below.
  ASSERT_TRUE(viewer->waitForPictures(4));
  EXPECT_EQ(viewer->snapshot().decodeFailures, 0u);
  EXPECT_TRUE(ScreenPainter::near(viewer->snapshot().lastPicture->at(32, 32), green));
}

TEST_F(HostSessionPictureTest, AStillScreenIsSentEightTimesMoreThenNothing) {
  auto viewer = rig_->connect();
  ASSERT_TRUE(viewer->waitForPictures(1));
  painter_->fill(0, 0, 64, 64, green);
  ASSERT_TRUE(viewer->waitForPictures(2));
  // Read from the viewer and not taken to be 2, since one fill may arrive as more than one frame.
  const std::size_t before = viewer->snapshot().videoFrames;
  for (std::size_t index = 1; index <= 8; ++index) {
    // Each tick's frame is awaited before the next tick is fired, so every refresh is tied to a
    // frame of its own.
    ASSERT_TRUE(refresh()) << index;
    ASSERT_TRUE(viewer->waitForVideoFrames(before + index)) << index;
  }
  // The ninth tick still finds a scheduled timer but sends nothing; after it there is nothing left
  // to fire.
  EXPECT_TRUE(refresh()) << "the ninth tick parks the timer";
  EXPECT_FALSE(refresh());
  hosttest::settle(rig_->session->queue());
  EXPECT_EQ(viewer->snapshot().videoFrames, before + 8);
  EXPECT_EQ(viewer->snapshot().decodeFailures, 0u);
}

TEST_F(HostSessionPictureTest, AKeyFrameRequestMakesTheNextFrameAnIdrWithItsParameterSets) {
  auto viewer = rig_->connect();
  ASSERT_TRUE(viewer->waitForPictures(1));
  painter_->fill(0, 0, 64, 64, green);
  ASSERT_TRUE(viewer->waitForVideoFrames(2));
  // Without a request the second frame is an ordinary one, so a later key frame can be put down to
  // the request.
  EXPECT_FALSE(viewer->snapshot().videos()[1].isKeyFrame);

  viewer->send(MirrorMessage::keyFrameRequest());
  hosttest::settle(rig_->session->queue());
  // The capture may deliver the fill twice: frames the host had sent or begun
  // encoding when the request came arrive as they were, two at most (its window).
  const std::size_t asked = viewer->snapshot().videoFrames;
  painter_->fill(0, 0, 64, 64, red);
  // Starts at index 2: frame 0 is the opening key frame and frame 1 was just seen not to be one.
  const auto firstKeyFrame = [](const State& state) -> std::optional<std::size_t> {
    const auto videos = state.videos();
    for (std::size_t index = 2; index < videos.size(); ++index) {
      if (videos[index].isKeyFrame) return index;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(viewer->waitFor([&](const State& state) {
    const auto key = firstKeyFrame(state);
    // Indices start at 0, so a key frame at index 3 is decoded only once there are 4 pictures.
    return key && state.pictures > *key;
  }));
  const State state = viewer->snapshot();
  const std::size_t key = *firstKeyFrame(state);
  // With 2 frames received when asked, indices 2 and 3 may still be frames already on their way,
  // so the key frame comes at index 4 at the latest.
  EXPECT_LE(key, asked + 2) << "the first frame encoded after the request";
  const MirrorVideoFrame frame = state.videos()[key];
  EXPECT_EQ(frame.parameterSets.size(), 3u);
  // The parameter sets travel beside the sample, so its first unit has to be the IDR slice itself.
  const int type = firstNalType(frame.sample);
  EXPECT_TRUE(type == 19 || type == 20) << "an IDR picture, NAL type " << type;
  EXPECT_EQ(state.decodeFailures, 0u);
}

// The viewer's decoder failed on a still screen, after the idle refresh ran
// out: its request is answered with the last picture as an IDR frame.
TEST_F(HostSessionPictureTest, AKeyFrameRequestOnAStillScreenIsAnsweredOnceWithTheLastPicture) {
  auto viewer = rig_->connect();
  ASSERT_TRUE(viewer->waitForPictures(1));
  std::size_t refreshes = 0;
  // Eight ticks each add a frame to the first one, up to 9 in all. The ninth tick adds none, so
  // the expected count stops growing at 8 refreshes, and the next call ends the loop.
  while (refresh()) {
    ASSERT_LE(++refreshes, 9u);
    ASSERT_TRUE(viewer->waitForVideoFrames(1 + std::min<std::size_t>(refreshes, 8)));
  }
  hosttest::settle(rig_->session->queue());
  const std::size_t before = viewer->snapshot().videoFrames;

  viewer->send(MirrorMessage::keyFrameRequest());
  // Nothing is painted and no timer fires here, so only the request can bring another picture.
  ASSERT_TRUE(viewer->waitForPictures(before + 1));
  const MirrorVideoFrame frame = viewer->snapshot().videos().back();
  EXPECT_TRUE(frame.isKeyFrame);
  EXPECT_EQ(frame.parameterSets.size(), 3u);
  const int type = firstNalType(frame.sample);
  EXPECT_TRUE(type == 19 || type == 20) << "an IDR picture, NAL type " << type;
  EXPECT_TRUE(ScreenPainter::near(viewer->snapshot().lastPicture->at(280, 200), green));
  hosttest::settle(rig_->session->queue());
  // The answer is one frame: the request must not set off a series of them.
  EXPECT_EQ(viewer->snapshot().videoFrames, before + 1);
}

}  // namespace
}  // namespace velmoria
