#include "VelmoriaPlatform/Capture/ScreenStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::FrameSink;
using testsupport::nearColour;
using testsupport::pixelAt;

constexpr std::uint32_t blue = 0x2040c0;
constexpr std::uint32_t red = 0xd02020;
constexpr std::uint32_t green = 0x20b040;
constexpr std::uint32_t yellow = 0xe0d010;

class ScreenStreamTests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(640, 480, "capture tests")) return;
    painter_ = std::make_unique<testsupport::XPainter>(xvfb_->display());
    service_ = XConnectionService::create(xvfb_->display());
    connection_ = service_->openConnection();
    queue_ = DispatchQueue::create("mirror.capture");
    // A known desktop: blue everywhere, the pointer parked in a corner.
    painter_->window(0, 0, 640, 480, blue);
    painter_->warpPointer(639, 479);
  }

  // The last hold on a stream may be a task still on the capture queue, and
  // its release detaches shared memory from the X server: the queue is let
  // go of before the server ends, or that late request meets a closed socket.
  void TearDown() override {
    for (auto& stream : streams_) run([&](auto done) { stream->stopCapture(done); });
    streams_.clear();
    testsupport::releaseQueue(std::move(queue_));
  }

  // Runs an asynchronous stream operation and waits for its completion:
  // none, or the error.
  static std::optional<CaptureError> run(const std::function<void(ScreenStream::Completion)>& operation) {
    auto promise = std::make_shared<std::promise<std::optional<CaptureError>>>();
    operation([promise](const Result<void, CaptureError>& result) {
      promise->set_value(result ? std::nullopt : std::optional<CaptureError>(result.error()));
    });
    auto future = promise->get_future();
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
  }

  // The handlers own what they write to: the streams are stopped in TearDown,
  // after the test's locals are gone.
  std::shared_ptr<ScreenStream> start(ScreenStreamFilter filter, int width, int height,
                                      const std::shared_ptr<FrameSink>& sink,
                                      ScreenStream::StopHandler stopped = {}, bool showsCursor = true) {
    ScreenStreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.minimumFrameInterval = 10ms;
    configuration.showsCursor = showsCursor;
    auto stream = ScreenStream::create(connection_, filter, configuration, queue_, std::move(stopped));
    stream->setOutputHandler([sink](const auto&, PixelBufferRef frame) { sink->push(std::move(frame)); });
    if (const auto error = run([&](auto done) { stream->startCapture(done); })) throw *error;
    streams_.push_back(stream);
    return stream;
  }

  std::uint32_t screenDisplay() { return readDisplays(*connection_).at(0).id; }

  std::unique_ptr<testsupport::XPainter> painter_;
  std::shared_ptr<XConnectionService> service_;
  std::shared_ptr<XConnection> connection_;
  std::shared_ptr<DispatchQueue> queue_;
  std::vector<std::shared_ptr<ScreenStream>> streams_;
};

TEST_F(ScreenStreamTests, DisplayFramesShowThePictureThenStopWhileNothingChanges) {
  const xcb_window_t square = painter_->window(100, 100, 200, 150, red);
  auto sink = std::make_shared<FrameSink>();
  start(ScreenStreamFilter::display(screenDisplay()), 640, 480, sink);

  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 150, 150), red); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 640);
  EXPECT_EQ(frame->height(), 480);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 50, 50), blue));
  EXPECT_TRUE(nearColour(pixelAt(*frame, 299, 249), red));
  EXPECT_TRUE(nearColour(pixelAt(*frame, 300, 250), blue));
  frame.reset();

  // A change makes a frame; a still screen makes none: over a quiet spell
  // nothing comes, and the next change brings exactly one frame more.
  painter_->paint({.window = square, .rgb = green});
  ASSERT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 150, 150), green); }),
            nullptr);
  const int settled = sink->count();
  EXPECT_TRUE(sink->staysAt(settled)) << "frames while nothing changed";
  painter_->paint({.window = square, .rgb = yellow});
  EXPECT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 150, 150), yellow); }),
            nullptr);
  EXPECT_EQ(sink->count(), settled + 1);
}

// A picture drawn in two steps, the second reported while the capture was
// already grabbing the first: the grab waits for the server and takes both,
// and the second step's report, which came before the grab's own request was
// handled, makes no frame of the same picture again.
TEST_F(ScreenStreamTests, AChangeTheGrabAlreadyTookMakesNoSecondFrame) {
  const xcb_window_t first = painter_->window(100, 100, 100, 100, red);
  const xcb_window_t second = painter_->window(400, 300, 100, 100, red);
  auto sink = std::make_shared<FrameSink>();
  // Without the pointer drawn: its poll is a request of its own that the held
  // server would keep waiting, ahead of the grab.
  start(ScreenStreamFilter::display(screenDisplay()), 640, 480, sink, {}, false);
  ASSERT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 450, 350), red); }),
            nullptr);
  sink->clear();
  ASSERT_TRUE(sink->staysAt(sink->count()));
  const int before = sink->count();

  painter_->holdServer();
  const std::uint64_t written = xcb_total_written(connection_->get());
  painter_->paint({.window = first, .rgb = green});
  // The capture hears of the first step and sends its grab (the first bytes
  // on its connection since), which the server keeps waiting.
  ASSERT_TRUE(testsupport::waitUntil([&] { return xcb_total_written(connection_->get()) > written; }));
  painter_->paint({.window = second, .rgb = green});
  painter_->releaseServer();

  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 150, 150), green); });
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 450, 350), green)) << "both steps in one frame";
  frame.reset();
  sink->clear();
  EXPECT_TRUE(sink->staysAt(before + 1)) << "the same picture grabbed again";
}

TEST_F(ScreenStreamTests, FramesAreScaledToTheConfiguredSize) {
  painter_->window(320, 0, 320, 480, yellow);  // the right half
  auto sink = std::make_shared<FrameSink>();
  start(ScreenStreamFilter::display(screenDisplay()), 320, 208, sink);
  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 240, 100), yellow); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 320);
  EXPECT_EQ(frame->height(), 208);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 80, 100), blue));
}

TEST_F(ScreenStreamTests, WindowCaptureIgnoresWhatOverlapsTheWindow) {
  const xcb_window_t target = painter_->window(100, 100, 200, 120, red);
  painter_->window(150, 130, 300, 300, green);  // covers a good part of it
  auto sink = std::make_shared<FrameSink>();
  start(ScreenStreamFilter::window(target), 200, 120, sink);
  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 10, 10), red); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 200);
  EXPECT_EQ(frame->height(), 120);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 150, 100), red));  // under the green window
  frame.reset();

  // A change under the covering window is seen too.
  painter_->paint({.window = target, .rgb = yellow});
  EXPECT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 150, 100), yellow); }),
            nullptr);

  // A resized window is captured whole, scaled to the stream's size.
  painter_->moveResize(target, 100, 100, 100, 60);
  painter_->paint({.window = target, .rgb = blue});
  EXPECT_NE(sink->waitFor([](const PixelBuffer& f) {
    return f.width() == 200 && nearColour(pixelAt(f, 190, 110), blue);
  }),
            nullptr);
}

TEST_F(ScreenStreamTests, ThePointerIsDrawnInAndItsMovesMakeFrames) {
  painter_->window(0, 0, 640, 480, red);
  painter_->warpPointer(320, 240);
  auto sink = std::make_shared<FrameSink>();
  start(ScreenStreamFilter::display(screenDisplay()), 640, 480, sink);
  const auto showsPointerNear = [](int x, int y) {
    return [x, y](const PixelBuffer& f) {
      for (int dy = -8; dy <= 8; ++dy) {
        for (int dx = -8; dx <= 8; ++dx) {
          if (!nearColour(pixelAt(f, x + dx, y + dy), red)) return true;
        }
      }
      return false;
    };
  };
  ASSERT_NE(sink->waitFor(showsPointerNear(320, 240)), nullptr);
  const int before = sink->count();

  painter_->warpPointer(100, 100);  // no damage, only the pointer moves
  auto frame = sink->waitFor(showsPointerNear(100, 100));
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(sink->count(), before);
  EXPECT_FALSE(showsPointerNear(320, 240)(*frame));
}

TEST_F(ScreenStreamTests, HeldFramesHoldBackNewOnesUntilOneIsReleased) {
  const xcb_window_t square = painter_->window(0, 0, 100, 100, red);
  struct Held {
    std::mutex mutex;
    std::vector<PixelBufferRef> frames;
  };
  auto held = std::make_shared<Held>();
  auto sink = std::make_shared<FrameSink>();
  ScreenStreamConfiguration configuration;
  configuration.width = 640;
  configuration.height = 480;
  configuration.minimumFrameInterval = 10ms;
  configuration.queueDepth = 2;
  auto stream = ScreenStream::create(connection_, ScreenStreamFilter::display(screenDisplay()), configuration,
                                     queue_, {});
  stream->setOutputHandler([held, sink](const auto&, PixelBufferRef frame) {
    std::lock_guard lock(held->mutex);
    held->frames.push_back(frame);
    sink->push(std::move(frame));
  });
  ASSERT_EQ(run([&](auto done) { stream->startCapture(done); }), std::nullopt);
  streams_.push_back(stream);
  ASSERT_TRUE(sink->waitForCount(1));
  painter_->paint({.window = square, .rgb = green});
  ASSERT_TRUE(sink->waitForCount(2));
  sink->clear();

  painter_->paint({.window = square, .rgb = yellow});
  EXPECT_TRUE(sink->staysAt(2)) << "a frame came while both were still held";

  {
    std::lock_guard lock(held->mutex);
    held->frames.erase(held->frames.begin());
  }
  EXPECT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 50, 50), yellow); }),
            nullptr);
  std::lock_guard lock(held->mutex);
  EXPECT_NE(held->frames.front()->data(), held->frames.back()->data());
}

// Frames come as 4:2:0 with what a consumer needs to know of them: when the
// grab was, what it and the conversion cost, and the capture's pacer, which
// hears from the consumer.
TEST_F(ScreenStreamTests, FramesAre420WithTheirCaptureInfo) {
  painter_->window(0, 0, 640, 480, red);
  auto sink = std::make_shared<FrameSink>();
  const auto before = std::chrono::steady_clock::now();
  start(ScreenStreamFilter::display(screenDisplay()), 320, 240, sink);
  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 160, 120), red); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->format(), PixelFormat::yuv420p);
  const CaptureInfo& info = frame->captureInfo();
  EXPECT_GE(info.grabbed, before);
  EXPECT_LE(info.grabbed, std::chrono::steady_clock::now());
  EXPECT_GT(info.grabDuration.count(), 0);
  EXPECT_GT(info.convertDuration.count(), 0);
  auto pacer = info.pacer.lock();
  ASSERT_NE(pacer, nullptr);
  EXPECT_EQ(pacer->interval(), 10ms);
  EXPECT_GT(pacer->producerWork().count(), 0);
  // One reading of the clock for both ends: a pause between two readings
  // would count as the consumer's work.
  const auto consumed = std::chrono::steady_clock::now();
  pacer->consumerBegan(consumed);
  pacer->consumerEnded(consumed + 7ms);
  const double consumerMs = std::chrono::duration<double, std::milli>(pacer->consumerWork()).count();
  EXPECT_NEAR(consumerMs, 7.0, 1.0);
}

TEST_F(ScreenStreamTests, EndsByItselfWhenItsWindowIsDestroyed) {
  const xcb_window_t target = painter_->window(10, 10, 50, 50, red);
  auto sink = std::make_shared<FrameSink>();
  auto stopped = std::make_shared<std::promise<CaptureError::Kind>>();
  auto kind = stopped->get_future();
  auto stream =
      start(ScreenStreamFilter::window(target), 50, 50, sink,
            [stopped](const auto&, const CaptureError& error) { stopped->set_value(error.kind()); });
  ASSERT_TRUE(sink->waitForCount(1));
  painter_->destroy(target);
  ASSERT_EQ(kind.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(kind.get(), CaptureError::Kind::windowGone);
  EXPECT_FALSE(stream->isCapturing());
}

TEST_F(ScreenStreamTests, StartFailsForWhatIsNotThereAndStopEndsFrames) {
  auto sink = std::make_shared<FrameSink>();
  ScreenStreamConfiguration configuration;
  configuration.width = 64;
  configuration.height = 64;
  auto missing =
      ScreenStream::create(connection_, ScreenStreamFilter::display(12345), configuration, queue_, {});
  auto error = run([&](auto done) { missing->startCapture(done); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), CaptureError::Kind::noSuchDisplay);
  auto gone =
      ScreenStream::create(connection_, ScreenStreamFilter::window(0x7fffff), configuration, queue_, {});
  error = run([&](auto done) { gone->startCapture(done); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), CaptureError::Kind::noSuchWindow);
  EXPECT_FALSE(gone->isCapturing());

  const xcb_window_t square = painter_->window(0, 0, 100, 100, red);
  auto stream = start(ScreenStreamFilter::display(screenDisplay()), 640, 480, sink);
  EXPECT_TRUE(stream->isCapturing());
  ASSERT_TRUE(sink->waitForCount(1));
  ASSERT_EQ(run([&](auto done) { stream->stopCapture(done); }), std::nullopt);
  EXPECT_FALSE(stream->isCapturing());
  const int stoppedAt = sink->count();
  painter_->paint({.window = square, .rgb = green});
  EXPECT_TRUE(sink->staysAt(stoppedAt)) << "a frame after the stop completed";
}

}  // namespace
}  // namespace velmoria::platform
