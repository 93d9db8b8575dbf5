/*
 * Runs real captures against private X servers of several colour depths and checks the colours
 * that arrive, the refusal of depths that cannot be read, and how the connection service counts
 * and fails. In the capture tests a server is started, a service connects to it, and a stream gets
 * its own connection plus a dispatch queue. Results come back through callbacks, which the tests
 * turn into futures or collect in a FrameSink. Teardown order matters: streams and their queue
 * have to end while the server still runs. A depth the server cannot be started with skips the
 * test.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/ScreenStream.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::FrameSink;
using testsupport::nearColour;
using testsupport::pixelAt;

// A root depth to start the server with, and the format the service must report for it.
struct Depth {
  int bits;
  PixelFormat format;
};

// Screens of each depth an X desktop runs at: the picture comes out right
// (as 4:2:0 frames), and a depth the layer cannot read is refused by name.
class CaptureDepthTests : public ::testing::TestWithParam<Depth> {
 protected:
  void SetUp() override {
    std::string whyNot;
    xvfb_ = testsupport::XvfbServer::start(320, 240, &whyNot, GetParam().bits);
    if (!xvfb_) GTEST_SKIP() << "no X server of depth " << GetParam().bits << ": " << whyNot;
    service_ = XConnectionService::create(xvfb_->display());
    queue_ = DispatchQueue::create("mirror.capture");
  }

  // Streams released while capturing finish on the capture queue, with
  // requests to the X server: the queue ends before the server does.
  void TearDown() override { testsupport::releaseQueue(std::move(queue_)); }

  // Turns the asynchronous start into a blocking call: nullopt means capturing began, otherwise
  // the error is returned. It must not be called on the capture queue, which would then wait for
  // itself.
  std::optional<CaptureError> start(const std::shared_ptr<ScreenStream>& stream) {
    // Shared with the callback, because get() can return while set_value() is still finishing on
    // another thread; a promise on this stack could be destroyed under it.
    auto promise = std::make_shared<std::promise<std::optional<CaptureError>>>();
    stream->startCapture([promise](const Result<void, CaptureError>& result) {
      promise->set_value(result ? std::nullopt : std::optional<CaptureError>(result.error()));
    });
    return promise->get_future().get();
  }

  // The handler owns the sink: a grab already queued when the test ends may
  // still deliver after the stream is released.
  std::shared_ptr<ScreenStream> makeStream(ScreenStreamFilter filter,
                                           const std::shared_ptr<FrameSink>& sink) {
    ScreenStreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 240;
    configuration.minimumFrameInterval = 10ms;
    auto stream = ScreenStream::create(service_->openConnection(), filter, configuration, queue_, {});
    stream->setOutputHandler([sink](const auto&, PixelBufferRef frame) { sink->push(std::move(frame)); });
    return stream;
  }

  // Members are destroyed in reverse order, so the server, declared first, outlives the service
  // and its connections.
  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::shared_ptr<XConnectionService> service_;
  std::shared_ptr<DispatchQueue> queue_;
};

TEST_P(CaptureDepthTests, DisplayAndWindowPicturesComeOutInTheirColours) {
  EXPECT_EQ(service_->query([](const XConnection& c) { return c.pixelFormat(c.screen()->root_depth); }),
            GetParam().format);
  // A blue window covers the screen and a red one spans x 40 to 159 and y 40 to 119. Thus (100,
  // 80) is the middle of the red window and (250, 200) is plain blue; the pointer is parked in the
  // corner, away from both.
  testsupport::XPainter painter(xvfb_->display());
  painter.window(0, 0, 320, 240, 0x2040c0);
  const xcb_window_t square = painter.window(40, 40, 120, 80, 0xd02020);
  painter.warpPointer(319, 239);
  // 16-bit colour keeps 5 or 6 bits a channel.
  const int tolerance = GetParam().bits == 16 ? 10 : 6;

  auto displaySink = std::make_shared<FrameSink>();
  const auto display = service_->query([](const XConnection& c) { return readDisplays(c); }).at(0).id;
  auto displayStream = makeStream(ScreenStreamFilter::display(display), displaySink);
  ASSERT_EQ(start(displayStream), std::nullopt);
  // Waits for the colour rather than for the first frame, so an earlier frame with other content
  // does not fail the test.
  auto frame = displaySink->waitFor(
      [&](const PixelBuffer& f) { return nearColour(pixelAt(f, 100, 80), 0xd02020, tolerance); });
  ASSERT_NE(frame, nullptr) << "last: " << std::hex << pixelAt(*displaySink->latest(), 100, 80);
  EXPECT_EQ(frame->format(), PixelFormat::yuv420p);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 250, 200), 0x2040c0, tolerance));

  auto windowSink = std::make_shared<FrameSink>();
  auto windowStream = makeStream(ScreenStreamFilter::window(square), windowSink);
  ASSERT_EQ(start(windowStream), std::nullopt);
  // The window is 120 × 80 and the frame 320 × 240. Red at both the centre and (2, 2) shows the
  // window was scaled up: drawn unscaled from the origin it would end before the centre, and
  // unscaled in the middle it would miss the corner.
  frame = windowSink->waitFor(
      [&](const PixelBuffer& f) { return nearColour(pixelAt(f, 160, 120), 0xd02020, tolerance); });
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 2, 2), 0xd02020, tolerance));
}

// Each depth is a test of its own, named like Depth24, so a server lacking one depth skips just
// that one.
INSTANTIATE_TEST_SUITE_P(Depths, CaptureDepthTests,
                         ::testing::Values(Depth{24, PixelFormat::bgrx}, Depth{30, PixelFormat::xrgb2101010},
                                           Depth{16, PixelFormat::rgb565}),
                         [](const auto& info) { return "Depth" + std::to_string(info.param.bits); });

TEST(CaptureDepthRefusalTests, OtherDepthsAreRefusedNamingTheDepth) {
  for (const int bits : {8, 15}) {
    SCOPED_TRACE(bits);
    std::string whyNot;
    auto xvfb = testsupport::XvfbServer::start(320, 240, &whyNot, bits);
    if (!xvfb) GTEST_SKIP() << "no X server of depth " << bits << ": " << whyNot;
    auto service = XConnectionService::create(xvfb->display());
    auto queue = DispatchQueue::create("mirror.capture");
    ScreenStreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 240;
    // Listing displays and creating the stream still work at these depths; the refusal arrives
    // only as the result of startCapture.
    const auto display = service->query([](const XConnection& c) { return readDisplays(c); }).at(0).id;
    auto stream = ScreenStream::create(service->openConnection(), ScreenStreamFilter::display(display),
                                       configuration, queue, {});
    // The kind and a copy of the message, taken on the capture queue: a copied
    // exception shares its message with the original through a count kept
    // inside the C++ library, which ThreadSanitizer cannot see.
    struct Refusal {
      CaptureError::Kind kind;
      std::string message;
    };
    std::promise<std::optional<Refusal>> started;
    stream->startCapture([&](const Result<void, CaptureError>& result) {
      started.set_value(result
                            ? std::nullopt
                            : std::optional<Refusal>(Refusal{result.error().kind(), result.error().what()}));
    });
    const auto error = started.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, CaptureError::Kind::unsupportedFormat);
    EXPECT_NE(error->message.find("depth " + std::to_string(bits)), std::string::npos) << error->message;
    EXPECT_FALSE(stream->isCapturing());
    // The stream goes first, then its queue, and the server last, when the loop body ends.
    stream.reset();
    testsupport::releaseQueue(std::move(queue));
  }
}

// The service opens connections of their own for readers, counts those still
// open, and keeps one for queries.
TEST(XConnectionServiceTests, CountsOpenConnectionsAndReachesOnlyItsDisplay) {
  std::string whyNot;
  auto xvfb = testsupport::XvfbServer::start(320, 240, &whyNot);
  if (!xvfb) GTEST_SKIP() << "no X server: " << whyNot;
  auto service = XConnectionService::create(xvfb->display());
  EXPECT_EQ(service->displayName(), xvfb->display());
  EXPECT_EQ(service->query([](const XConnection& c) { return int{c.screen()->width_in_pixels}; }), 320);
  // The query above has already used a connection, yet the count is 0: only those handed out by
  // openConnection() are counted.
  EXPECT_EQ(service->openConnectionCount(), 0);
  auto first = service->openConnection();
  auto second = service->openConnection();
  EXPECT_NE(first, second);
  EXPECT_EQ(service->openConnectionCount(), 2);
  // Dropping the caller's reference is enough to lower the count, so the service itself does not
  // keep a handed-out connection open.
  first.reset();
  EXPECT_EQ(service->openConnectionCount(), 1);

  // Creating a service for an absent display succeeds; the failure surfaces when a connection is
  // needed, by openConnection() or by query().
  auto nowhere = XConnectionService::create(":98765");
  try {
    nowhere->openConnection();
    ADD_FAILURE() << "reached a display that is not there";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.kind(), CaptureError::Kind::connectionFailed);
  }
  EXPECT_THROW(nowhere->query([](const XConnection&) { return 0; }), CaptureError);
}

}  // namespace
}  // namespace velmoria::platform
