// A viewer session against a real host session on a private X server, over
// loopback TLS, with the real encoder and decoder: the host's screen as the
// test sink shows it, reconnecting with the same invitation, wrong values,
// nothing after stop, a sink that lost its state asking the host for a key
// frame, and a slow decoder that the host's sending follows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaMirrorHost/tests/TestSupport/SmallSoftwareEncoder.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using hosttest::ScreenPainter;
using livetest::LiveHost;
using sessiontest::SessionProbe;
using SessionState = MirrorViewerSession::State;
using Strings = std::vector<std::string>;

constexpr int width = 320;
constexpr int height = 240;
constexpr ScreenPainter::Colour red{230, 30, 30};
constexpr ScreenPainter::Colour blue{30, 40, 220};
constexpr ScreenPainter::Colour green{40, 200, 60};

bool near(std::array<std::uint8_t, 3> bgr, ScreenPainter::Colour colour) {
  constexpr int tolerance = 24;
  return std::abs(bgr[2] - colour.red) <= tolerance && std::abs(bgr[1] - colour.green) <= tolerance &&
         std::abs(bgr[0] - colour.blue) <= tolerance;
}

MirrorViewerSession::ValuesRoute watching(const MirrorSessionValues& values) {
  return {values, MirrorQuality::standard, std::nullopt};
}

std::size_t countOf(const Strings& events, const std::string& event) {
  return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

// The host's encoder, noting each frame it is given.
class EncodeCountingEncoder : public MirrorHostEncoding {
 public:
  EncodeCountingEncoder(std::shared_ptr<MirrorHostEncoding> encoder,
                        std::shared_ptr<viewertest::Recorder<int>> encodes)
      : encoder_(std::move(encoder)), encodes_(std::move(encodes)) {}

  void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
              Handler handler) override {
    encodes_->add(static_cast<int>(time.value));
    encoder_->encode(std::move(buffer), time, forceKeyFrame, std::move(handler));
  }

 private:
  const std::shared_ptr<MirrorHostEncoding> encoder_;
  const std::shared_ptr<viewertest::Recorder<int>> encodes_;
};

class MirrorViewerSessionLiveHostTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(width, height, "a viewer session against a real host")) return;
    painter_ = std::make_unique<ScreenPainter>(xvfb_->display(), 0, 0, width, height);
    ASSERT_TRUE(painter_->ready());
    painter_->fill(0, 0, width / 2, height, red);
    painter_->fill(width / 2, 0, width / 2, height, blue);
  }

  // Paints the corner in turn until `done` holds: each paint is a new
  // picture for the host to send, and the host may merge paints that come
  // faster than its viewer acknowledges.
  bool paintUntil(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 20; ++attempt) {
      painter_->fill(0, 0, 32, 32, attempt % 2 ? green : red);
      const auto until = std::chrono::steady_clock::now() + 1s;
      while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
      }
    }
    return false;
  }

  std::unique_ptr<ScreenPainter> painter_;
};

TEST_F(MirrorViewerSessionLiveHostTest, ShowsTheHostsScreenAndReconnectsWithTheSameInvitation) {
  auto host = std::make_unique<LiveHost>(xvfb_->display());
  const auto values = host->start();
  ASSERT_TRUE(values);

  auto probe = std::make_unique<SessionProbe>(watching(*values));
  probe->start();
  ASSERT_TRUE(probe->sink->shown().waitForCount(1));
  const platform::DecodedPicture first = probe->sink->shown().items().front();
  ASSERT_EQ(first.width, width);
  ASSERT_EQ(first.height, height);
  EXPECT_TRUE(first.isKeyFrame);
  EXPECT_TRUE(near(livetest::pixelAt(first, 80, 200), red));
  EXPECT_TRUE(near(livetest::pixelAt(first, 240, 60), blue));

  // More pictures of the same stream: the size was reported once, with the first.
  painter_->fill(200, 100, 64, 64, green);
  ASSERT_TRUE(probe->sink->shown().waitForCount(2));
  EXPECT_TRUE(near(livetest::pixelAt(probe->sink->shown().items().back(), 230, 130), green));
  const Strings events = probe->events.items();
  EXPECT_EQ(events.front(), "connected true");
  EXPECT_EQ(countOf(events, "content 320x240"), 1u);
  EXPECT_EQ(probe->sink->refused(), 0);

  // Stopped: the host sees its viewer go, and nothing reaches the owner or
  // the sink any more, whatever the host still had on its way.
  probe->session->stop();
  probe->settle();
  const std::size_t shown = probe->sink->shown().size();
  const std::size_t reported = probe->events.size();
  painter_->fill(0, 0, width, height, green);
  ASSERT_TRUE(host->waitForEnded());
  probe->settle();
  EXPECT_EQ(probe->sink->shown().size(), shown);
  EXPECT_EQ(probe->events.size(), reported);
  EXPECT_EQ(probe->state(), SessionState::stopped);
  probe.reset();

  // The host serves the same invitation again: a new session connects with it.
  host = std::make_unique<LiveHost>(xvfb_->display(), *values);
  const auto reopened = host->start();
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->port, values->port);
  SessionProbe again(watching(*values));
  again.start();
  ASSERT_TRUE(again.sink->shown().waitForCount(1));
  EXPECT_TRUE(near(livetest::pixelAt(again.sink->shown().items().front(), 100, 60), green));
  EXPECT_EQ(again.events.items().front(), "connected true");
}

TEST_F(MirrorViewerSessionLiveHostTest, WrongValuesEndAsNotConnected) {
  LiveHost host(xvfb_->display());
  const auto values = host.start();
  ASSERT_TRUE(values);
  MirrorSessionValues wrong = *values;
  wrong.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));

  SessionProbe probe(watching(wrong));
  probe.start();
  ASSERT_TRUE(probe.events.waitForCount(1));
  EXPECT_EQ(probe.events.items(), Strings{"connected false (routing)"});
  EXPECT_EQ(probe.state(), SessionState::stopped);
  EXPECT_EQ(probe.sink->shown().size(), 0u);

  // The host still waits for the viewer its invitation is for.
  SessionProbe right(watching(*values));
  right.start();
  EXPECT_TRUE(right.sink->shown().waitForCount(1));
}

TEST_F(MirrorViewerSessionLiveHostTest, ASinkThatLostItsStateIsFlushedOnceAndTheHostSendsAKeyFrame) {
  LiveHost host(xvfb_->display());
  const auto values = host.start();
  ASSERT_TRUE(values);
  SessionProbe probe(watching(*values));
  probe.start();
  ASSERT_TRUE(probe.sink->shown().waitForCount(1));

  // The next picture finds the sink needing a flush.
  probe.sink->requireFlush();
  ASSERT_TRUE(paintUntil([&] { return probe.sink->refused() > 0; }));
  const std::size_t before = probe.sink->shown().size();
  // The host's stream is all delta frames since its first key frame; one
  // shows up after the refusal only because the session asked for it.
  ASSERT_TRUE(paintUntil([&] {
    const auto shown = probe.sink->shown().items();
    return std::any_of(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end(),
                       [](const platform::DecodedPicture& picture) { return picture.isKeyFrame; });
  }));
  EXPECT_EQ(probe.sink->flushes(), 1);
  EXPECT_EQ(probe.sink->refused(), 1);
}

// A viewer whose decoding is slower than the host's screen changes: the host
// sends a frame only while fewer than two are unacknowledged, and the viewer
// acknowledges a frame once decoded, so never more than two frames wait for
// the decoder, and the host sends as the viewer decodes, not as its screen
// changes.
TEST_F(MirrorViewerSessionLiveHostTest, ASlowDecoderNeverHasMoreThanTwoFramesWaitingAndTheHostFollowsIt) {
  LiveHost host(xvfb_->display());
  const auto encodes = std::make_shared<viewertest::Recorder<int>>();
  host.makeEncoder([encodes](const MirrorEncoderSettings& settings) -> std::shared_ptr<MirrorHostEncoding> {
    return std::make_shared<EncodeCountingEncoder>(hosttest::smallSoftwareEncoder(settings), encodes);
  });
  const auto values = host.start();
  ASSERT_TRUE(values);
  auto decodeQueue = platform::DispatchQueue::create("mirror.viewer.decode");
  SessionProbe probe(watching(*values), [&](MirrorViewerSession::Parameters& parameters) {
    parameters.settings.decoder.decodeQueue = decodeQueue;
  });
  probe.start();
  ASSERT_TRUE(probe.sink->shown().waitForCount(1));

  // The screen changes all the time, far more often than the viewer decodes.
  std::atomic<bool> painting{true};
  std::thread changes([&] {
    for (int i = 0; painting; ++i) {
      painter_->fill(0, 0, width, height / 2, i % 2 ? green : red);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  struct StopPainting {
    std::atomic<bool>& painting;
    std::thread& changes;
    ~StopPainting() {
      painting = false;
      changes.join();
    }
  } stopPainting{painting, changes};
  // The decoder is held up before each round of decoding while the host
  // captures three more pictures, so that the host has had the chance to
  // send whatever it may meanwhile (its queue has taken each of them once it
  // ran what came before). Then the frames the host gave its encoder, less
  // the pictures shown, are what waits in the viewer or is on its way there;
  // read in that order, a picture that comes in between only lowers the
  // figure.
  int mostWaiting = 0;
  for (int round = 0; round < 25; ++round) {
    std::size_t sent = 0;
    {
      viewertest::QueueHold slow(*decodeQueue);
      ASSERT_TRUE(host.captured.waitForCount(host.captured.size() + 3)) << "round " << round;
      host.session->queue()->sync([] {});
      sent = encodes->size();
      mostWaiting =
          std::max(mostWaiting, static_cast<int>(sent) - static_cast<int>(probe.sink->shown().size()));
    }
    // Decoded, acknowledged: the host sends again.
    ASSERT_TRUE(encodes->waitForCount(sent + 1)) << "round " << round;
  }
  EXPECT_LE(mostWaiting, 2);
  EXPECT_GE(mostWaiting, 1);
}

}  // namespace
}  // namespace velmoria
