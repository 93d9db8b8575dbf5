// The display list of a host session, its reaction to display changes, and
// all displays composed: the canvas, input routed per display with the rules
// for the space between displays, and the end when the layout no longer holds.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/PairCandidateSource.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostCapture;
using hosttest::FakeHostChannel;
using hosttest::HostSessionRig;
using hosttest::MirrorTestViewer;
using hosttest::PairCandidateSource;

// Both displays share y 0 and a height of 480, so composing them gives a canvas 640 + 64 + 640 =
// 1344 wide and 480 high. The composite tests rely on these numbers.
const MirrorRemoteDisplay mainDisplay{1, 0, 0, 640, 480, true, true, "Built-in"};
// 64 points right of the main display: a gap between the two on the canvas.
const MirrorRemoteDisplay sideDisplay{2, 704, 0, 640, 480, false, false, "Side"};

// The captured display, 1, is the id of mainDisplay. Removing or resizing that display therefore
// touches the capture itself, while a change to sideDisplay does not. The fixture for composed
// displays starts from these options too and switches the fake network off.
HostSessionRig::Options twoDisplays() {
  HostSessionRig::Options options;
  options.fakeNetwork = true;
  options.captureDisplay = 1;
  options.displays = {mainDisplay, sideDisplay};
  return options;
}

// Passing 0 makes the viewer one that takes part in display lists, and the session then reports
// the captured display as current. Passing no value leaves the field empty, and such a viewer is
// sent no list.
MirrorMessage namingDisplay(std::optional<std::uint32_t> display) {
  MirrorIntroduction introduction = MirrorTestViewer::named("Viewer");
  introduction.display = display;
  return MirrorMessage::introduction(introduction);
}

// The channel keeps what was sent since it connected, so the result is cumulative and in sending
// order. A test detects a new list by the size growing, for example from 1 to 2.
std::vector<MirrorDisplayList> lists(const FakeHostChannel& channel) {
  std::vector<MirrorDisplayList> found;
  for (const auto& message : channel.sent()) {
    if (const auto* displays = std::get_if<MirrorMessage::Displays>(&message.value))
      found.push_back(displays->list);
  }
  return found;
}

TEST(HostSessionDisplays, TheListGoesOutOnceTheCaptureStartedAndAgainOnlyWhenItChanged) {
  HostSessionRig rig(twoDisplays());
  auto channel = rig.connectFake(namingDisplay(0));
  ASSERT_TRUE(channel);
  auto sent = lists(*channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].current, 1u);
  EXPECT_EQ(sent[0].displays, (std::vector<MirrorRemoteDisplay>{mainDisplay, sideDisplay}));
  EXPECT_TRUE(sent[0].canShowAll);
  EXPECT_FALSE(sent[0].isShowingAll);

  // The displays are the same as before, so the session has to compare them with the list it last
  // sent instead of answering each notice with a new one.
  rig.watches.changed();
  // Settling lets the session handle the notice first. Without it the count below could still be 1
  // merely because nothing had run yet.
  rig.settle();
  EXPECT_EQ(lists(*channel).size(), 1u) << "nothing changed";

  // The side display moves but keeps its size, and it is not the captured one. That is enough for
  // a new list, yet no reason to end the session.
  MirrorRemoteDisplay moved = sideDisplay;
  moved.y = 100;
  rig.setDisplays({mainDisplay, moved});
  rig.watches.changed();
  rig.settle();
  sent = lists(*channel);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].displays[1], moved);
  EXPECT_EQ(rig.endedCount(), 0);

  rig.setDisplays({});  // unreadable for a moment: a single display's session waits
  rig.watches.changed();
  rig.settle();
  EXPECT_EQ(rig.endedCount(), 0);
}

TEST(HostSessionDisplays, NothingIsListedForAViewerThatNamedNoDisplayAndAllNeedsAWatcher) {
  {
    HostSessionRig rig(twoDisplays());
    auto channel = rig.connectFake(namingDisplay(std::nullopt));
    ASSERT_TRUE(channel);
    // A change notice must not bring out a list either, so the empty result covers both the start
    // of the capture and a later change.
    rig.watches.changed();
    rig.settle();
    EXPECT_TRUE(lists(*channel).empty());
  }
  {
    HostSessionRig::Options options = twoDisplays();
    // With no watcher registered the list still goes out once, but it must not offer all displays:
    // a canvas depends on a layout whose changes the session would not hear of.
    options.watchesRegister = false;
    HostSessionRig rig(std::move(options));
    auto channel = rig.connectFake(namingDisplay(0));
    ASSERT_TRUE(channel);
    ASSERT_EQ(lists(*channel).size(), 1u);
    EXPECT_FALSE(lists(*channel)[0].canShowAll) << "changes could not be followed";
  }
}

TEST(HostSessionDisplays, TheCapturedDisplayGoneOrResizedEndsTheSession) {
  MirrorRemoteDisplay resized = mainDisplay;
  resized.width = 800;
  // Each case pairs the displays seen after the change with the log line it must cause. In the
  // first, display 1 is missing; in the second it is still there under the same id, but 800 wide
  // instead of 640.
  const struct {
    std::vector<MirrorRemoteDisplay> after;
    std::string line;
  } cases[] = {
      {{sideDisplay}, "Captured display removed"},
      {{resized, sideDisplay}, "Captured display changed size"},
  };
  for (const auto& c : cases) {
    // Each case ends its session, so each needs a rig of its own.
    HostSessionRig rig(twoDisplays());
    ASSERT_TRUE(rig.connectFake(namingDisplay(0)));
    rig.setDisplays(c.after);
    rig.watches.changed();
    ASSERT_TRUE(rig.waitForEnded()) << c.line;
    const auto lines = rig.logs.lines();
    // The check guards the index below: with fewer than two lines, the unsigned subtraction of 2
    // would wrap round to a huge index.
    ASSERT_GE(lines.size(), 2u);
    // The reason is logged directly before the general closing line, so a reader of the log finds
    // the cause next to the end.
    EXPECT_EQ(lines[lines.size() - 2], c.line);
    EXPECT_EQ(lines.back(), "Connection ended");
  }
}

// All displays composed, for a paired viewer whose introduction asks for them.
class HostSessionCompositeTest : public ::testing::Test {
 protected:
  // The order matters: the rig must exist before the candidate is adopted, and the viewer must
  // connect before the source can hand out a candidate. The session then starts its capture
  // through makeComposite, which leaves the layout and the fake capture in the members for the
  // tests.
  void SetUp() override {
    HostSessionRig::Options options = twoDisplays();
    // The viewer here connects through PairCandidateSource and is handed to the session as a
    // candidate, so the rig's fake network is not used.
    options.fakeNetwork = false;
    // The fake capture gets the canvas size of the layout, so the encoder is later set up for
    // 1344x480 and not for a single display's 640x480.
    options.desktop.makeComposite = [this](const MirrorCompositeLayout& layout,
                                           std::uint32_t representative) {
      madeLayout_ = layout;
      composite_ =
          std::make_shared<FakeHostCapture>(MirrorPixelSize{layout.width, layout.height}, representative);
      return composite_;
    };
    rig_ = std::make_unique<HostSessionRig>(options);
    const MirrorPairedDevice device{Bytes(16, 1), platform::SecretBytes(Bytes(32, 9)), MirrorDeviceKind::mac,
                                    std::nullopt, std::nullopt};
    source_ = std::make_unique<PairCandidateSource>(device.sessionValues());
    MirrorIntroduction introduction;
    // The proof carries the same device id that is passed to adoptPairCandidate below, so the
    // introduction and the adoption speak of one pair.
    introduction.proof = MirrorPairProof{device.id, Bytes(8, 2), Bytes(32, 3)};
    introduction.display = 0;
    introduction.showAll = true;
    MirrorTestViewer::Options viewerOptions;
    viewerOptions.introduction = introduction;
    viewerOptions.decode = false;
    viewer_ = MirrorTestViewer::connect(source_->clientValues(), viewerOptions);
    auto candidate = source_->waitForCandidate();
    ASSERT_TRUE(candidate);
    // The source names display 1 alone. It is showAll in the introduction that makes the session
    // compose the displays.
    ASSERT_TRUE(rig_->session->adoptPairCandidate(candidate, MirrorCaptureSource::display(1), device.id, {}));
    ASSERT_TRUE(rig_->waitForEncoder());
    // The members are written on the session's queue. Waiting for the encoder and settling ensures
    // that makeComposite has run before the test thread reads composite_.
    rig_->settle();
    ASSERT_TRUE(composite_);
  }

  // A key frame request makes the session ask its capture for a refresh, and messages on one
  // connection keep their order, so a rising refresh count means the event has been handled. The
  // wait ends after eventWait without failing by itself; a lost event then shows in the caller's
  // checks.
  void send(const MirrorInputEvent& event) {
    viewer_->send(MirrorMessage::input(event));
    // A marker that the session has read the input before it.
    viewer_->send(MirrorMessage::keyFrameRequest());
    const int refreshes = composite_->refreshCount();
    const auto deadline = std::chrono::steady_clock::now() + hosttest::eventWait;
    while (composite_->refreshCount() == refreshes && std::chrono::steady_clock::now() < deadline)
      rig_->settle();
  }
  // The canvas point of a tile's own normalised point.
  MirrorPoint canvas(std::size_t tile, double x, double y) const {
    // With tile 1 at x 704 and 640 wide, its centre is (704 + 0.5 * 640) / 1344 = 1024 / 1344,
    // about 0.762. An index past the last tile throws through at().
    const MirrorRect& pixels = madeLayout_.tiles.at(tile).pixels;
    return {(pixels.x + x * pixels.width) / static_cast<double>(madeLayout_.width),
            (pixels.y + y * pixels.height) / static_cast<double>(madeLayout_.height)};
  }

  // Written by the session's makeComposite on its queue: they outlive the rig.
  std::shared_ptr<FakeHostCapture> composite_;
  MirrorCompositeLayout madeLayout_;
  // Members are destroyed in reverse order, so the rig goes before the two members above it.
  // Declared higher up, it could still run makeComposite on members that no longer exist.
  std::unique_ptr<HostSessionRig> rig_;
  std::unique_ptr<PairCandidateSource> source_;
  std::shared_ptr<MirrorTestViewer> viewer_;
};

TEST_F(HostSessionCompositeTest, TheCanvasHoldsEveryDisplayAndTheListSaysSo) {
  // The width counts the 64 points between the displays as well: without the gap it would be 1280.
  EXPECT_TRUE(rig_->logs.contains("Composite 1344x480 2 displays"));
  EXPECT_EQ(composite_->started()->source, MirrorCaptureSource::mainDisplay());
  EXPECT_EQ(rig_->encoder()->settings().width, 1344);
  // The list travels over a real connection and may arrive after SetUp has returned, so the test
  // waits for it before taking the front element.
  ASSERT_TRUE(
      viewer_->waitFor([](const auto& s) { return !s.template of<MirrorMessage::Displays>().empty(); }));
  const auto list = viewer_->snapshot().of<MirrorMessage::Displays>().front().list;
  EXPECT_TRUE(list.isShowingAll);
  EXPECT_TRUE(list.canShowAll);
}

TEST_F(HostSessionCompositeTest, InputGoesToTheDisplayUnderItAndTheGapsFollowTheirRules) {
  composite_->deliver();
  const MirrorPoint inSide = canvas(1, 0.5, 0.5);
  // The gap covers x 640 to 704 on the canvas, and 672 is its middle.
  const MirrorPoint inGap{672.0 / 1344.0, 0.5};
  send(MirrorInputEvent::pointer(inSide.x, inSide.y));
  send(MirrorInputEvent::pointer(inGap.x, inGap.y));                                // nothing
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, inGap.x, inGap.y));  // dropped
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, inSide.x, inSide.y));
  // The release must be posted although the pointer is in the gap, or the button would stay
  // pressed on the host. It is posted where the pointer last was on a display.
  send(MirrorInputEvent::button(MirrorMouseButton::left, false, inGap.x,
                                inGap.y));                             // let go at the last place
  // A scroll carries no position, so the pointer's place decides, and that is still the gap. The
  // changed event belongs to the same gesture and shares its fate, since posting it alone would
  // give a scroll without a beginning.
  send(MirrorInputEvent::scroll(0, 0.1, MirrorScrollPhase::began));    // begun in the gap: dropped
  send(MirrorInputEvent::scroll(0, 0.1, MirrorScrollPhase::changed));  // ... all of it
  const auto posted = rig_->sink->posted();
  // Of the seven events sent, three are posted: the first move, the press and the release.
  ASSERT_EQ(posted.size(), 3u);
  // Points run from 0 to size minus 1, so the far edge stays on the display: 704 + 1 * 639 = 1343.
  // The centre is thus (1023.5, 239.5) and not (1024, 240).
  const MirrorPoint sideCentre{704 + 0.5 * 639, 0.5 * 479};
  EXPECT_EQ(posted[0],
            MirrorMacEvent::mouse(MirrorMouseAction::moved, MirrorMouseButton::left, sideCentre, 0, 0));
  const auto* down = std::get_if<MirrorMacEvent::Mouse>(&posted[1].value);
  const auto* up = std::get_if<MirrorMacEvent::Mouse>(&posted[2].value);
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down->action, MirrorMouseAction::down);
  EXPECT_EQ(down->at, sideCentre);
  EXPECT_EQ(up->action, MirrorMouseAction::up);
  EXPECT_EQ(up->at, sideCentre);

  // Back on a display, a new gesture is judged afresh; the scroll dropped in the gap has no effect
  // on it.
  const MirrorPoint inMain = canvas(0, 0.25, 0.25);
  send(MirrorInputEvent::pointer(inMain.x, inMain.y));
  send(MirrorInputEvent::scroll(0, 0.1, MirrorScrollPhase::began));
  send(MirrorInputEvent::key(0, true));
  // The three events posted earlier plus the move, the scroll and the key make 6.
  EXPECT_EQ(rig_->sink->posted().size(), 6u) << "a scroll begun on a display, and keys, are posted";
}

TEST_F(HostSessionCompositeTest, APositionThatIsNotAFiniteNumberLeavesThePointerOnItsDisplay) {
  composite_->deliver();
  const MirrorPoint inSide = canvas(1, 0.5, 0.5);
  send(MirrorInputEvent::pointer(inSide.x, inSide.y));
  // NaN makes every ordered comparison false, so a plain range check can let it through. Both
  // kinds of value are tried, one in x with a move and one in y with a button.
  send(MirrorInputEvent::pointer(std::numeric_limits<double>::quiet_NaN(), inSide.y));
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, inSide.x,
                                std::numeric_limits<double>::infinity()));
  ASSERT_EQ(rig_->sink->posted().size(), 1u) << "only the first move";
  // Not a move into the space between displays: a scroll begins where the pointer is.
  send(MirrorInputEvent::scroll(0, 0.1, MirrorScrollPhase::began));
  const auto posted = rig_->sink->posted();
  // Had one of the bad positions been taken as a move into the gap, this scroll would have been
  // dropped and the size would still be 1.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<MirrorMacEvent::Scroll>(posted[1].value));
}

TEST_F(HostSessionCompositeTest, ADisplayOfTheLayoutGoneEndsTheSession) {
  // The main display is untouched. Losing the other one is enough, because the canvas was laid out
  // for both.
  rig_->setDisplays({mainDisplay});
  rig_->watches.changed();
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Composite displays changed"));
}

TEST_F(HostSessionCompositeTest, DisplaysThatCannotBeReadEndTheSession) {
  // Unlike a session with a single display, which waits when the list is empty, a composed one
  // ends: it can no longer confirm that its layout holds.
  rig_->setDisplays({});
  rig_->watches.changed();
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Composite displays unreadable"));
}

TEST_F(HostSessionCompositeTest, AReconfigurationThatBeginsBlocksInputAtOnceAndEndsTheSession) {
  composite_->deliver();
  // The displays stay as they are and changed() is not called. The notice that a reconfiguration
  // began is enough to end the session.
  rig_->watches.began();
  ASSERT_TRUE(rig_->waitForEnded());
  EXPECT_TRUE(rig_->logs.contains("Display configuration began"));
  EXPECT_TRUE(rig_->sink->posted().empty());
}

}  // namespace
}  // namespace velmoria
