/*
 * Composes three displays of a private Xvfb server into one canvas and checks the canvas pixel by
 * pixel. SetUp gives each display its own colour and reads the display list; start() makes a
 * layout from that list, builds the composition on it with one MirrorCapture per tile, and sends
 * the canvases to the sink. The tests find their sample points through the same layout, so the
 * layout must be the one the composition was created with. A composition has to be stopped before
 * it is released, which TearDown does unless the test did it already.
 */
#include <gtest/gtest.h>

#include <future>

#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/ScreenStream.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using testsupport::FrameSink;
using testsupport::nearColour;
using testsupport::pixelAt;

// The backdrop shows on the screen where no display is. It is not black, so a canvas copied from
// the whole screen would differ in its gap from a composed one.
constexpr std::uint32_t backdrop = 0x2040c0;
constexpr std::uint32_t redFill = 0xd02020;
constexpr std::uint32_t greenFill = 0x20b040;
constexpr std::uint32_t yellow = 0xe0d010;
constexpr std::uint32_t white = 0xf0f0f0;

// Three displays on one 960x480 X screen: two tall ones and a short one on
// the right, so the canvas has a gap below it.
class CompositeCaptureX11Tests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(960, 480, "composition tests",
                   {"LEFT 320/84x480/127+0+0 screen", "MIDDLE 320/84x480/127+320+0 none",
                    "RIGHT 320/84x240/63+640+0 none"})) {
      return;
    }
    painter_ = std::make_unique<testsupport::XPainter>(xvfb_->display());
    painter_->window(0, 0, 960, 480, backdrop);
    painter_->window(0, 0, 320, 480, redFill);
    middle_ = painter_->window(320, 0, 320, 480, greenFill);
    painter_->window(640, 0, 320, 240, yellow);
    painter_->warpPointer(959, 479);  // in the part of the screen no display shows
    x_ = platform::XConnectionService::create(xvfb_->display());
    // The displays are read from the server and not written down here, so their identifiers are
    // the ones the captures will look up. The tests rely on the order LEFT, MIDDLE, RIGHT for the
    // tile indexes 0, 1 and 2.
    for (const auto& display : x_->query([](const auto& c) { return platform::readDisplays(c); })) {
      if (auto remote = makeRemoteDisplay(display, {})) displays_.push_back(*remote);
    }
    ASSERT_EQ(displays_.size(), 3u);
  }

  void TearDown() override {
    if (composite_) {
      EXPECT_TRUE(run([&](auto done) { composite_->stop(done); }));
    }
    composite_.reset();
  }

  // Waits for the completion and gives back its result. A missing completion becomes a failure
  // result after 20 seconds, so the caller's EXPECT or ASSERT reports it; the shared promise stays
  // valid for a completion that comes later still.
  MirrorCaptureResult run(const std::function<void(MirrorCaptureCompletion)>& operation) {
    auto promise = std::make_shared<std::promise<MirrorCaptureResult>>();
    auto future = promise->get_future();
    operation([promise](MirrorCaptureResult result) { promise->set_value(std::move(result)); });
    if (future.wait_for(20s) != std::future_status::ready) {
      return MirrorCaptureResult::failure(
          platform::CaptureError(platform::CaptureError::Kind::connectionLost, "no completion"));
    }
    return future.get();
  }

  void start(std::int64_t maxLongEdge) {
    const auto layout = MirrorCompositeLayout::make(displays_, maxLongEdge);
    ASSERT_TRUE(layout);
    layout_ = *layout;
    // The factory is called for the tiles' captures and holds its own reference to the connection
    // service. The limits of 5 and 3 seconds lie well below the 20 seconds for which run() waits.
    composite_ = MirrorCompositeCapture::create(layout_, displays_[0].id,
                                                [x = x_] { return MirrorCapture::create(x); },
                                                {.start = 5s, .firstFrame = 3s});
    composite_->setFrameHandler(sink_.handler());
    // The size comes from the layout, not from this call: the test that passes 480 to the layout
    // gets a canvas of 480 × 240 although 3072 is given here.
    ASSERT_TRUE(
        run([&](auto done) { composite_->start(MirrorCaptureSource::mainDisplay(), 3072, 30, done); }));
  }

  // The colour at the middle of tile `index`, and at a point of its rectangle.
  static std::uint32_t tileCentre(const platform::PixelBuffer& canvas, const MirrorRect& r) {
    // The rectangle is in canvas pixels: {320, 0, 320, 480} gives the point (480, 240).
    return pixelAt(canvas, static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
  }

  std::unique_ptr<testsupport::XPainter> painter_;
  std::shared_ptr<platform::XConnectionService> x_;
  xcb_window_t middle_ = 0;
  std::vector<MirrorRemoteDisplay> displays_;
  MirrorCompositeLayout layout_;
  std::shared_ptr<MirrorCompositeCapture> composite_;
  FrameSink sink_;
};

TEST_F(CompositeCaptureX11Tests, EachDisplayAppearsInItsRectangleAndChangesFollow) {
  start(3072);
  EXPECT_EQ(composite_->pixelSize(), (MirrorPixelSize{960, 480}));
  EXPECT_EQ(composite_->displayID(), displays_[0].id);

  // Waits for the middle tile's colour, as a canvas may be delivered before that display's picture
  // is in it.
  auto canvas = sink_.waitFor([&](const platform::PixelBuffer& c) {
    return nearColour(tileCentre(c, layout_.tiles[1].pixels), greenFill);
  });
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(canvas->width(), 960);
  ASSERT_EQ(canvas->height(), 480);
  // Every tile, up to its edges; the part of the canvas under the short display is black.
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 1, 1), redFill));
  // The tiles meet at x = 320 and x = 640. Sampling at 318 and 321, then at 638 and 641, shows
  // that neither neighbour spills over the border.
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 318, 478), redFill));
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 321, 1), greenFill));
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 638, 478), greenFill));
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 641, 1), yellow));
  EXPECT_TRUE(nearColour(pixelAt(*canvas, 958, 238), yellow));
  EXPECT_EQ(pixelAt(*canvas, 800, 400), 0u);
  canvas.reset();

  // A change on one display reaches the canvas; the others keep their picture.
  painter_->paint({.window = middle_, .rgb = white});
  // Just the middle display changed, so the canvas has to combine its new frame with the pictures
  // already received from the other two.
  canvas = sink_.waitFor([&](const platform::PixelBuffer& c) {
    return nearColour(tileCentre(c, layout_.tiles[1].pixels), white);
  });
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(nearColour(tileCentre(*canvas, layout_.tiles[0].pixels), redFill));
  EXPECT_TRUE(nearColour(tileCentre(*canvas, layout_.tiles[2].pixels), yellow));
}

TEST_F(CompositeCaptureX11Tests, ArrangementIsScaledDownToTheLongEdge) {
  // The arrangement is 960 wide, so a long edge of 480 halves it: a tall tile becomes 160 × 240
  // and the short one 160 × 120.
  start(480);
  ASSERT_EQ(composite_->pixelSize(), (MirrorPixelSize{480, 240}));
  auto canvas = sink_.waitFor([&](const platform::PixelBuffer& c) {
    return nearColour(tileCentre(c, layout_.tiles[2].pixels), yellow);
  });
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(layout_.tiles[0].pixels, (MirrorRect{0, 0, 160, 240}));
  EXPECT_TRUE(nearColour(tileCentre(*canvas, layout_.tiles[0].pixels), redFill));
  EXPECT_TRUE(nearColour(tileCentre(*canvas, layout_.tiles[1].pixels), greenFill));
  // The short tile ends at y = 120, so (400, 200) lies in the gap below it.
  EXPECT_EQ(pixelAt(*canvas, 400, 200), 0u);
}

TEST_F(CompositeCaptureX11Tests, RemovedDisplayEndsTheCompositionOnce) {
  start(3072);
  // Any canvas will do: it shows that the composition is running before a display is taken away.
  ASSERT_NE(sink_.waitFor([](const platform::PixelBuffer&) { return true; }), nullptr);
  testsupport::Collected<MirrorCaptureError> stops;
  composite_->setStopHandler(stops.adder());
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor MIDDLE >/dev/null"), 0);
  ASSERT_TRUE(stops.waitForCount(1));
  // Later changes on the other displays no longer make canvases, and the
  // end is reported once.
  const int canvases = sink_.count();
  // The left display still exists, so a stream left running on it would see this window and
  // produce a canvas.
  painter_->window(0, 0, 320, 480, white);
  EXPECT_TRUE(sink_.staysAt(canvases)) << "a canvas after the composition ended";
  EXPECT_TRUE(stops.staysAt(1, testsupport::quietSpell)) << "the end reported again";
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops.items().front().is<platform::CaptureError>());
}

TEST_F(CompositeCaptureX11Tests, StopEndsEveryTileStream) {
  start(3072);
  ASSERT_NE(sink_.waitFor([](const platform::PixelBuffer&) { return true; }), nullptr);
  // Each of the three tiles has a stream with a connection of its own.
  EXPECT_EQ(x_->openConnectionCount(), 3);
  EXPECT_TRUE(run([&](auto done) { composite_->stop(done); }));
  // With composite_ empty, TearDown does not stop the composition a second time.
  composite_.reset();
  EXPECT_TRUE(testsupport::waitUntil([&] { return x_->openConnectionCount() == 0; }));
}

}  // namespace
}  // namespace velmoria
