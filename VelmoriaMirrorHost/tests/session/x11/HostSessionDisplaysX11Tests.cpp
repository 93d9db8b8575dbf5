// A host session with two monitors on a private X server: the display list a
// viewer reads, all displays composed into one canvas for a paired viewer
// that asks for them, and the end of the session when a monitor goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/PairCandidateSource.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "support/X11SessionRig.h"

namespace velmoria {
namespace {

using hosttest::MirrorTestViewer;
using hosttest::PairCandidateSource;
using hosttest::ScreenPainter;
using hosttest::X11SessionRig;
using State = MirrorTestViewer::State;

constexpr ScreenPainter::Colour paintRed{230, 30, 30};
constexpr ScreenPainter::Colour paintBlue{30, 40, 220};

class HostSessionDisplaysTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(640, 480, "host session displays",
                   {"LEFT 320/80x480/120+0+0 screen", "RIGHT 320/80x480/120+320+0 none"})) {
      return;
    }
    painter_ = std::make_unique<ScreenPainter>(xvfb_->display(), 0, 0, 640, 480);
    ASSERT_TRUE(painter_->ready());
    painter_->fill(0, 0, 320, 480, paintRed);
    painter_->fill(320, 0, 320, 480, paintBlue);
    rig_ = std::make_unique<X11SessionRig>(xvfb_->display());
  }
  void TearDown() override {
    rig_.reset();
    source_.reset();
  }

  // A paired viewer asking for all displays, adopted by the rig's session:
  // it has its first picture when this returns.
  std::shared_ptr<MirrorTestViewer> connectAllDisplays() {
    const MirrorPairedDevice device{Bytes(16, 1), platform::SecretBytes(Bytes(32, 9)), MirrorDeviceKind::mac,
                                    std::nullopt, std::nullopt};
    source_ = std::make_unique<PairCandidateSource>(device.sessionValues());
    MirrorIntroduction introduction;
    introduction.proof = MirrorPairProof{device.id, Bytes(8, 2), Bytes(32, 3)};
    introduction.display = 0;
    introduction.showAll = true;
    MirrorTestViewer::Options options;
    options.introduction = introduction;
    auto viewer = MirrorTestViewer::connect(source_->clientValues(), options);
    auto candidate = source_->waitForCandidate();
    EXPECT_TRUE(candidate);
    if (!candidate) return nullptr;
    EXPECT_TRUE(
        rig_->session->adoptPairCandidate(candidate, MirrorCaptureSource::mainDisplay(), device.id, {}));
    EXPECT_TRUE(viewer->waitForPictures(1));
    return viewer;
  }
  // A viewer of one monitor that reads the display list.
  std::shared_ptr<MirrorTestViewer> connectListing(std::uint32_t display) {
    if (!rig_->start(MirrorCaptureSource::display(display))) return nullptr;
    MirrorTestViewer::Options options;
    options.introduction = MirrorTestViewer::named("Viewer");
    options.introduction->display = 0;
    return rig_->connect(options);
  }

  std::unique_ptr<PairCandidateSource> source_;
  std::unique_ptr<ScreenPainter> painter_;
  std::unique_ptr<X11SessionRig> rig_;
  const std::uint32_t left_ = platform::captureDisplayIdentifier("LEFT");
  const std::uint32_t right_ = platform::captureDisplayIdentifier("RIGHT");
};

TEST_F(HostSessionDisplaysTest, TheViewerReadsBothMonitorsAndTheSessionEndsWhenItsMonitorGoes) {
  ASSERT_TRUE(rig_->start(MirrorCaptureSource::display(right_)));
  MirrorTestViewer::Options options;
  options.introduction = MirrorTestViewer::named("Viewer");
  options.introduction->display = 0;
  auto viewer = rig_->connect(options);
  ASSERT_TRUE(viewer->waitFor([](const State& s) { return !s.of<MirrorMessage::Displays>().empty(); }));
  const MirrorDisplayList list = viewer->snapshot().of<MirrorMessage::Displays>().front().list;
  EXPECT_EQ(list.current, right_);
  ASSERT_EQ(list.displays.size(), 2u);
  EXPECT_EQ(list.displays[0].id, left_);
  EXPECT_EQ(list.displays[1].id, right_);
  EXPECT_TRUE(list.canShowAll);
  EXPECT_FALSE(list.isShowingAll);
  ASSERT_TRUE(viewer->waitForPictures(1));
  EXPECT_EQ(viewer->snapshot().lastPicture->width, 320);
  EXPECT_TRUE(ScreenPainter::near(viewer->snapshot().lastPicture->at(100, 100), paintBlue));

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor RIGHT >/dev/null"), 0);
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Connection ended"));
  // The stream or the display watcher, whichever notices first.
  EXPECT_TRUE(rig_->logs.contains("Captured display removed") || rig_->logs.waitForPrefix("Capture failed "));
  ASSERT_TRUE(viewer->waitForEnd());
}

TEST_F(HostSessionDisplaysTest, APairedViewerAskingForAllDisplaysGetsOneCanvasUntilTheLayoutChanges) {
  auto viewer = connectAllDisplays();
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(rig_->logs.contains("Composite 640x480 2 displays"));
  const MirrorTestViewer::Picture picture = *viewer->snapshot().lastPicture;
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  EXPECT_TRUE(ScreenPainter::near(picture.at(100, 100), paintRed));
  EXPECT_TRUE(ScreenPainter::near(picture.at(540, 100), paintBlue));
  ASSERT_TRUE(viewer->waitFor([](const State& s) { return !s.of<MirrorMessage::Displays>().empty(); }));
  EXPECT_TRUE(viewer->snapshot().of<MirrorMessage::Displays>().back().list.isShowingAll);

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor RIGHT >/dev/null"), 0);
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Connection ended"));
  // The change's first notice, or the stream of the monitor that went, whichever comes first.
  EXPECT_TRUE(rig_->logs.contains("Display configuration began") ||
              rig_->logs.waitForPrefix("Capture failed "));
}

// X11 tells of a monitor only once it is there: its first notice counts as
// the beginning of the change, which ends a session of all displays (the
// viewer would otherwise never learn of the new one).
TEST_F(HostSessionDisplaysTest, AMonitorAddedEndsASessionOfAllDisplaysAtItsFirstNotice) {
  auto viewer = connectAllDisplays();
  ASSERT_TRUE(viewer);
  ASSERT_EQ(xvfb_->run("xrandr --setmonitor EXTRA 160/40x240/60+240+120 none >/dev/null"), 0);
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Display configuration began"));
  EXPECT_FALSE(rig_->logs.contains("Composite displays changed"));
  EXPECT_TRUE(viewer->waitForEnd());
}

// A session of one monitor waits for the change itself: it lists a monitor
// added and drops one removed, and keeps streaming.
TEST_F(HostSessionDisplaysTest, ASessionOfOneMonitorListsMonitorsAddedAndRemovedAndGoesOn) {
  auto viewer = connectListing(left_);
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(viewer->waitForPictures(1));
  const auto listed = [&](std::size_t count) -> std::optional<MirrorDisplayList> {
    std::optional<MirrorDisplayList> found;
    viewer->waitFor([&](const State& s) {
      const auto lists = s.of<MirrorMessage::Displays>();
      if (lists.empty() || lists.back().list.displays.size() != count) return false;
      found = lists.back().list;
      return true;
    });
    return found;
  };
  ASSERT_TRUE(listed(2));

  ASSERT_EQ(xvfb_->run("xrandr --setmonitor EXTRA 160/40x240/60+240+120 none >/dev/null"), 0);
  const auto added = listed(3);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->current, left_);
  EXPECT_TRUE(std::any_of(added->displays.begin(), added->displays.end(), [](const MirrorRemoteDisplay& d) {
    return d.id == platform::captureDisplayIdentifier("EXTRA");
  }));

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor RIGHT >/dev/null"), 0);
  const auto removed = listed(2);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(std::none_of(removed->displays.begin(), removed->displays.end(),
                           [&](const MirrorRemoteDisplay& d) { return d.id == right_; }));

  const std::size_t pictures = viewer->snapshot().pictures;
  painter_->fill(0, 0, 64, 64, paintBlue);
  ASSERT_TRUE(viewer->waitForPictures(pictures + 1)) << "still streaming";
  EXPECT_FALSE(rig_->logs.contains("Display configuration began"));
  EXPECT_FALSE(viewer->snapshot().end.has_value());
}

}  // namespace
}  // namespace velmoria
