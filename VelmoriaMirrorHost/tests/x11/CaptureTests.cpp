/*
 * Runs screen captures against a private Xvfb server and checks the frames, sizes, display
 * identifiers and errors they report. The fixture paints a known picture, makes captures whose
 * frames go into one shared sink, and turns their asynchronous completions into results a test can
 * wait for. A test then starts a capture, changes the screen through the painter and watches the
 * sink, or asks for a stop or removes a monitor and watches the completions. Open X connections
 * serve as the count of live streams, so TearDown stops the captures first and then waits for that
 * count to reach zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"
#include "VelmoriaMirrorHost/Capture/MirrorScreenStream.h"
#include "VelmoriaMirrorHost/tests/support/CaptureResults.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using platform::PixelBuffer;
using testsupport::failedWith;
using testsupport::FrameSink;
using testsupport::nearColour;
using testsupport::pixelAt;
using testsupport::waitUntil;

// Colours are 0xRRGGBB. Their strongest channels differ, which keeps them far apart when frames
// are compared with nearColour.
constexpr std::uint32_t blue = 0x2040c0;
constexpr std::uint32_t red = 0xd02020;
constexpr std::uint32_t green = 0x20b040;

// A real stream that, asked to start, first runs `beforeStart` (on the
// capture's queue, once the capture stored it) and then starts. It reports
// itself to the capture's handlers, as the stream the capture holds.
class BeforeStartStream final : public MirrorCaptureStream,
                                public std::enable_shared_from_this<BeforeStartStream> {
 public:
  // Wraps a MirrorScreenStream and returns the base pointer, so one stream maker can return either
  // this stream or a plain one from the same lambda.
  static std::shared_ptr<MirrorCaptureStream> create(std::function<void()> beforeStart,
                                                     std::shared_ptr<platform::XConnection> connection,
                                                     platform::ScreenStreamFilter filter,
                                                     platform::ScreenStreamConfiguration configuration,
                                                     std::shared_ptr<platform::DispatchQueue> queue,
                                                     const StopHandler& stopHandler) {
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr from
    // here on is also what makes weak_from_this work in setOutputHandler.
    auto stream = std::shared_ptr<BeforeStartStream>(new BeforeStartStream(std::move(beforeStart)));
    // The wrapper owns the inner stream, so the inner stream's handler refers back to it weakly; a
    // strong reference would form a cycle that keeps both alive. A stop reported after the wrapper
    // is gone is dropped.
    stream->stream_ = MirrorScreenStream::create(
        std::move(connection), filter, configuration, std::move(queue),
        [weak = std::weak_ptr(stream), stopHandler](const auto&, const platform::CaptureError& error) {
          if (auto self = weak.lock()) stopHandler(self, error);
        });
    return stream;
  }

  void setOutputHandler(OutputHandler handler) override {
    // The inner stream passes itself as the first argument. It is ignored and replaced by the
    // wrapper, because the capture was given the wrapper and does not know the inner stream.
    stream_->setOutputHandler(
        [weak = weak_from_this(), handler](const auto&, platform::PixelBufferRef frame) {
          if (auto self = weak.lock()) handler(self, std::move(frame));
        });
  }
  void startCapture(Completion completion) override {
    // Runs to its end before the inner stream is asked to start, so a stop requested in it comes
    // ahead of the start's completion.
    beforeStart_();
    stream_->startCapture(std::move(completion));
  }
  void stopCapture(Completion completion) override { stream_->stopCapture(std::move(completion)); }
  bool isCapturing() const override { return stream_->isCapturing(); }

 private:
  explicit BeforeStartStream(std::function<void()> beforeStart) : beforeStart_(std::move(beforeStart)) {}

  const std::function<void()> beforeStart_;
  std::shared_ptr<MirrorCaptureStream> stream_;
};

// Two displays side by side on a 1920 × 1080 screen: LEFT (main, at the
// origin) blue, RIGHT with a red window over it.
class CaptureTests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    // A monitor is given as pixels/millimetres for width and height, then its position:
    // 960/244x1080/274+960+0 is 960 pixels wide, 1080 high and starts at x = 960. If the server
    // does not start, the members stay null and TearDown has nothing to stop.
    if (!startXvfb(1920, 1080, "capture tests",
                   {"LEFT 960/244x1080/274+0+0 screen", "RIGHT 960/244x1080/274+960+0 none"})) {
      return;
    }
    painter_ = std::make_unique<testsupport::XPainter>(xvfb_->display());
    // A new window is stacked above its older siblings, so the red one, made second, covers the
    // right half of the blue one.
    painter_->window(0, 0, 1920, 1080, blue);
    rightWindow_ = painter_->window(960, 0, 960, 1080, red);
    // Parks the pointer in the bottom left corner, away from the points at which the tests read
    // pixels.
    painter_->warpPointer(0, 1079);
    left_ = platform::captureDisplayIdentifier("LEFT");
    right_ = platform::captureDisplayIdentifier("RIGHT");
    x_ = platform::XConnectionService::create(xvfb_->display());
  }

  void TearDown() override {
    // A capture may be stopped without having been started, or after it has ended, so this loop
    // need not know what the test did with it.
    for (auto& capture : captures_) await([&](auto done) { capture->stop(done); });
    captures_.clear();
    if (x_) {
      // x_ is null when SetUp returned early. The count is polled because a connection may close a
      // little after the stop has completed.
      EXPECT_TRUE(waitUntil([&] { return streams() == 0; }));
    }
  }

  // Streams still open: each holds a connection of its own.
  int streams() const { return x_->openConnectionCount(); }

  // Its frames go to `sink`.
  std::shared_ptr<MirrorCapture> makeCapture(
      MirrorCaptureStreamMaker makeStream = MirrorScreenStream::create) {
    // captures_ keeps the capture alive until TearDown, which can then stop it even when an ASSERT
    // has ended the test early. A test passes its own maker to act between the making of a stream
    // and its start.
    auto capture = MirrorCapture::create(x_, std::move(makeStream));
    capture->setFrameHandler(sink.handler());
    captures_.push_back(capture);
    return capture;
  }

  // Blocks the test until the completion has run. The completion shares ownership of the promise,
  // so one that comes after the 20 seconds still finds it alive; the exception thrown by then
  // fails the test.
  static MirrorCaptureResult await(const std::function<void(MirrorCaptureCompletion)>& operation) {
    auto promise = std::make_shared<std::promise<MirrorCaptureResult>>();
    operation([promise](MirrorCaptureResult result) { promise->set_value(std::move(result)); });
    auto future = promise->get_future();
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no completion");
    return future.get();
  }

  // The default long edge of 3072 is above the 1080 of the displays here, so a picture is scaled
  // down just where a test passes a smaller value.
  static MirrorCaptureResult start(MirrorCapture& capture, const MirrorCaptureSource& source,
                                   std::optional<std::int64_t> maxLongEdge = 3072) {
    return await([&](auto done) { capture.start(source, maxLongEdge, 60, done); });
  }

  FrameSink sink;
  std::unique_ptr<testsupport::XPainter> painter_;
  xcb_window_t rightWindow_ = 0;
  std::uint32_t left_ = 0;
  std::uint32_t right_ = 0;
  std::shared_ptr<platform::XConnectionService> x_;
  std::vector<std::shared_ptr<MirrorCapture>> captures_;
};

TEST_F(CaptureTests, DisplayCaptureDeliversItsPictureOnlyWhenItChanges) {
  auto capture = makeCapture();
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{0, 0}));
  EXPECT_EQ(capture->displayID(), std::nullopt);

  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(right_)));
  // Sizes are cut down to multiples of 16: 1080 / 16 is 67.5, so the height becomes 67 × 16 =
  // 1072, while 960 is already 60 × 16.
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{960, 1072}));
  EXPECT_EQ(capture->displayID(), right_);
  auto frame = sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 480, 536), red); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 960);
  EXPECT_EQ(frame->height(), 1072);
  // One pixel in from two opposite corners, so a picture that is shifted or does not fill the
  // frame shows another colour here.
  EXPECT_TRUE(nearColour(pixelAt(*frame, 1, 1), red));
  EXPECT_TRUE(nearColour(pixelAt(*frame, 958, 1070), red));
  frame.reset();

  // A change makes a frame; after it, nothing comes while the screen is
  // still, a refresh brings nothing either (a capture keeps no picture to
  // send again), and the next change brings exactly one frame.
  painter_->paint({.window = rightWindow_, .rgb = green});
  ASSERT_NE(sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 480, 536), green); }),
            nullptr);
  const int settled = sink.count();
  EXPECT_TRUE(sink.staysAt(settled)) << "frames while nothing changed";
  capture->refresh();
  EXPECT_TRUE(sink.staysAt(settled)) << "a frame for a refresh";
  painter_->paint({.window = rightWindow_, .rgb = red});
  EXPECT_NE(sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 480, 536), red); }),
            nullptr);
  // Read directly after the wait: a second frame for the same paint that had already arrived would
  // make this settled + 2.
  EXPECT_EQ(sink.count(), settled + 1);
}

TEST_F(CaptureTests, DisplaySourcesFallBackToTheMainDisplay) {
  auto capture = makeCapture();
  // No display has the identifier 4242. The start still succeeds, and displayID() reports the
  // display really used, not the one asked for.
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(4242)));
  EXPECT_EQ(capture->displayID(), left_);
  EXPECT_NE(sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 480, 536), blue); }),
            nullptr);

  // The same capture is started again without a stop. Scaling by 480 / 1080 turns the width of 960
  // into 426.67, which is cut to 26 × 16 = 416; the height of 480 is 30 × 16.
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::mainDisplay(), 480));
  EXPECT_EQ(capture->displayID(), left_);
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{416, 480}));
  // Waits by size, because the sink may still hold the 960 × 1072 frames of the first start.
  EXPECT_NE(sink.waitFor([](const PixelBuffer& f) { return f.width() == 416 && f.height() == 480; }),
            nullptr);
}

TEST_F(CaptureTests, WindowCaptureFindsWindowsOffScreenAndHasNoDisplay) {
  auto capture = makeCapture();
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(right_)));
  ASSERT_EQ(capture->displayID(), right_);

  // The window is not mapped yet, but the start must find it all the same. Its 300 × 200 pixels
  // are cut to 18 × 16 = 288 by 12 × 16 = 192.
  const xcb_window_t hidden = painter_->window(100, 100, 300, 200, green, /*mapped=*/false);
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::window(hidden)));
  EXPECT_EQ(capture->displayID(), std::nullopt);
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{288, 192}));
  // Drops the display's frames, so what is awaited next can come from the window alone, once it is
  // mapped and has a picture to show.
  sink.clear();
  painter_->map(hidden);
  auto frame = sink.waitFor(
      [](const PixelBuffer& f) { return f.width() == 288 && nearColour(pixelAt(f, 144, 96), green); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->height(), 192);

  // A window that is not there: NoDisplay, and the last values stay.
  EXPECT_TRUE(failedWith<MirrorCapture::NoDisplay>(start(*capture, MirrorCaptureSource::window(0x7ffff0))));
  // The identifier was empty before the failed start too; the size is what shows that the last
  // values were kept and not reset to 0 × 0.
  EXPECT_EQ(capture->displayID(), std::nullopt);
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{288, 192}));
}

TEST_F(CaptureTests, TileCaptureUsesEvenSizesAndNoFallback) {
  auto capture = makeCapture();
  // The first rectangle is the display's place on the screen, the second its place on the canvas.
  // Odd sizes are rounded up here, 1279 × 719 to 1280 × 720, and not cut to multiples of 16 as for
  // a source.
  MirrorCompositeLayout::Tile tile{right_, MirrorRect{960, 0, 960, 1080}, MirrorRect{1279, 0, 1279, 719}};
  ASSERT_TRUE(await([&](auto done) { capture->start(tile, 30, done); }));
  EXPECT_EQ(capture->displayID(), right_);
  auto frame = sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 640, 360), red); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 1280);
  EXPECT_EQ(frame->height(), 720);

  // The identifier that falls back to the main display for a source must fail for a tile. A second
  // capture is used, so that displayID() shows this start's outcome and not the tile started
  // before.
  MirrorCompositeLayout::Tile gone{4242, MirrorRect{}, MirrorRect{0, 0, 640, 360}};
  auto other = makeCapture();
  EXPECT_TRUE(failedWith<MirrorCapture::NoDisplay>(await([&](auto done) { other->start(gone, 30, done); })));
  EXPECT_EQ(other->displayID(), std::nullopt);
}

TEST_F(CaptureTests, StopBeforeAnyStartReturnsAndStopDuringStartCancelsIt) {
  // Once armed, the next stream made asks the capture to stop before it starts.
  std::shared_ptr<MirrorCapture> capture;
  std::promise<MirrorCaptureResult> stopped;
  std::atomic<bool> stopBeforeStart = false;
  // `capture` is declared before the maker because the maker's closure refers to it. The maker
  // runs when a start needs a stream, by which time the variable has been assigned.
  capture = makeCapture([&](auto connection, auto filter, auto configuration, auto queue, auto stopHandler) {
    // exchange disarms the flag as it reads it, so one start gets the stopping stream and the last
    // start of the test gets a plain one.
    if (!stopBeforeStart.exchange(false)) {
      return MirrorScreenStream::create(connection, filter, configuration, queue, stopHandler);
    }
    return BeforeStartStream::create(
        [&] { capture->stop([&](MirrorCaptureResult result) { stopped.set_value(std::move(result)); }); },
        connection, filter, configuration, queue, stopHandler);
  });
  EXPECT_TRUE(await([&](auto done) { capture->stop(done); }));

  // Stop asked before the stream is stored: the start is cancelled.
  auto started = std::make_shared<std::promise<MirrorCaptureResult>>();
  // start returns before its stream exists, and the stop is asked for right behind it. Its
  // completion is kept in a promise, because waiting for it here would let the start finish first.
  capture->start(MirrorCaptureSource::display(right_), 3072, 60,
                 [started](MirrorCaptureResult result) { started->set_value(std::move(result)); });
  EXPECT_TRUE(await([&](auto done) { capture->stop(done); }));
  EXPECT_TRUE(failedWith<CancellationError>(started->get_future().get()));
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{0, 0}));

  // Stop asked once the stream is stored, before it started: the start
  // stops the stream it started and is cancelled too.
  stopBeforeStart = true;
  EXPECT_TRUE(failedWith<CancellationError>(start(*capture, MirrorCaptureSource::display(right_))));
  // Both sides get an answer: the start fails as cancelled, while the stop that cancelled it
  // succeeds.
  EXPECT_TRUE(stopped.get_future().get());
  EXPECT_TRUE(waitUntil([&] { return streams() == 0; }));
  EXPECT_EQ(capture->displayID(), std::nullopt);

  // And the capture can start again afterwards.
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(right_)));
  EXPECT_EQ(streams(), 1);
}

TEST_F(CaptureTests, StartingAgainStopsTheRunningStream) {
  auto capture = makeCapture();
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(right_)));
  // A start on a running capture replaces its stream. The new one is 416 wide and the old one 960,
  // so the width tells whose frame it is.
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(left_), 480));
  EXPECT_TRUE(waitUntil([&] { return streams() == 1; }));
  EXPECT_EQ(capture->displayID(), left_);
  ASSERT_NE(sink.waitFor([](const PixelBuffer& f) { return f.width() == 416; }), nullptr);
  // The sink counts from one and widthsFrom takes an index from zero, hence the minus one.
  const int first = sink.count() - 1;  // the new stream's first frame
  // Only the new stream's frames arrive from now on: a change on the old
  // stream's display brings nothing, one on the new one's a frame of its size.
  painter_->paint({.window = rightWindow_, .rgb = green});
  EXPECT_TRUE(sink.staysAt(first + 1)) << "a frame for a change on the display no longer captured";
  // The marker covers 200 of the 960 pixels across, about 86 of the frame's 416, so the point (20,
  // 20) lies well inside it.
  const xcb_window_t marker = painter_->window(0, 0, 200, 200, green);
  EXPECT_NE(sink.waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 20, 20), green); }),
            nullptr);
  painter_->destroy(marker);
  for (const int width : sink.widthsFrom(first)) EXPECT_EQ(width, 416);
}

TEST_F(CaptureTests, RemovedDisplayEndsTheCaptureThroughTheStopHandler) {
  auto capture = makeCapture();
  testsupport::Collected<MirrorCaptureError> ended;
  capture->setStopHandler(ended.adder());
  ASSERT_TRUE(start(*capture, MirrorCaptureSource::display(right_)));
  // Deletes the monitor from the server's list while its stream runs; the windows stay as they
  // are.
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor RIGHT >/dev/null"), 0);
  ASSERT_TRUE(ended.waitForCount(1));
  const auto error = ended.items().front();
  ASSERT_TRUE(error.is<platform::CaptureError>());
  EXPECT_EQ(std::get<platform::CaptureError>(error.reason()).kind(),
            platform::CaptureError::Kind::displayRemoved);
  EXPECT_TRUE(waitUntil([&] { return streams() == 0; }));
  // Nothing is left to stop.
  EXPECT_TRUE(await([&](auto done) { capture->stop(done); }));
}

TEST_F(CaptureTests, ScreenRectanglesOfSources) {
  // screenRect is static and needs just the connection service, so no capture is made in this
  // test.
  auto& display = *x_;
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::display(right_), display),
            (MirrorRect{960, 0, 960, 1080}));
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::mainDisplay(), display),
            (MirrorRect{0, 0, 960, 1080}));
  // Unlike a start, the lookup does not fall back to the main display for an unknown identifier.
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::display(4242), display), std::nullopt);
  const xcb_window_t window = painter_->window(30, 40, 50, 60, green);
  // The rectangle is the window's own, 50 × 60, without the cut to multiples of 16 that a captured
  // frame gets.
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::window(window), display),
            (MirrorRect{30, 40, 50, 60}));
  painter_->destroy(window);
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::window(window), display), std::nullopt);

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor RIGHT >/dev/null"), 0);
  EXPECT_EQ(MirrorCapture::screenRect(MirrorCaptureSource::display(right_), display), std::nullopt);
}

}  // namespace
}  // namespace velmoria
