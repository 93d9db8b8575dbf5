// The display controller's rules on a fake input view, without a session:
// the role rule, volume and display derivations, the mode setter, the
// host's control, volume and clipboard messages, the screen deadline and
// the change signals.
#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using Role = MirrorDisplay::Role;
using State = MirrorDisplay::State;
using Mode = MirrorDisplay::InputMode;
using Capability = ViewerClipboardSession::HostCapability;
using Strings = std::vector<std::string>;

// What the fake input view records for one release of input, in this order. Tests compare against
// the whole list, so a missing, repeated or reordered step fails; where the role changes too,
// "role view" is appended after these three.
const Strings releaseSteps{"releaseButtons", "endScrolling", "wheel"};

// The tag fills all sixteen id bytes, so two calls with the same tag name the same pair and
// different tags name different ones. The mac is equal for every tag and tells nothing apart.
MirrorDevicePair pairNamed(std::uint8_t tag) {
  MirrorDevicePair pair;
  pair.id = Bytes(16, tag);
  pair.mac = Bytes(16, 0xAA);
  return pair;
}

// What a list says of showing every display at once.
enum class AllDisplays { notOffered, offered, shown };

// Shown implies offered: offered gives canShowAll alone, shown gives canShowAll and isShowingAll.
// The current id is kept even while all are shown, so a test can check which of the two wins.
MirrorDisplayList listOf(const std::vector<std::uint32_t>& ids, std::uint32_t current, AllDisplays all) {
  MirrorDisplayList list;
  for (const std::uint32_t id : ids) {
    MirrorRemoteDisplay display;
    display.id = id;
    display.width = 640;
    display.height = 480;
    list.displays.push_back(display);
  }
  list.current = current;
  list.canShowAll = all != AllDisplays::notOffered;
  list.isShowingAll = all == AllDisplays::shown;
  return list;
}

TEST(MirrorDisplayModelTests, ANewControllerStartsIdleInTheViewRole) {
  DisplayRig rig;
  const MirrorDisplay& display = *rig.display;
  EXPECT_EQ(*display.state(), State::idle);
  EXPECT_EQ(*display.role(), Role::view);
  // Control is assumed until a host takes it away. The role is still view because the state is
  // idle, so these defaults alone do not permit input.
  EXPECT_TRUE(*display.hasControl());
  EXPECT_EQ(*display.mode(), Mode::direct);
  EXPECT_EQ(*display.quality(), MirrorQuality::standard);
  EXPECT_TRUE(*display.hasHardwareKeyboard());
  EXPECT_TRUE(*display.hasPointerDevice());
  EXPECT_EQ(*display.volumeID(), 0u);
  EXPECT_TRUE(display.pendingVolume()->empty());
  EXPECT_FALSE(display.activeChoice().has_value());
  EXPECT_FALSE(display.canSwitchDisplays() || display.canShowAll() || display.canUseClipboard() ||
               display.isClipboardRevoked() || display.hostLacksInputSupport());
  EXPECT_EQ(rig.input->display.lock(), rig.display);
}

TEST(MirrorDisplayModelTests, TheRoleRuleNeedsAConnectedPictureTheModeControlAndTheHostsPermission) {
  struct Case {
    const char* name;
    bool connected;
    Mode mode;
    bool hasControl;
    // Empty means the host has announced nothing yet, which counts as permission: the first case
    // reaches control without it. Of the values used, 7 and 3 differ only in bit 4, the one that
    // permits input.
    std::optional<std::uint8_t> support;
    Role role;
    // True only when the host's own announcement rules input out. The view-only and control-lost
    // cases end in the view role as well, yet expect false here.
    bool lacksInput;
  };
  const Case cases[] = {
      {"everything holds, support unknown", true, Mode::direct, true, std::nullopt, Role::control, false},
      {"support with input", true, Mode::direct, true, 7, Role::control, false},
      {"support without input", true, Mode::direct, true, 3, Role::view, true},
      {"not connected", false, Mode::direct, true, std::nullopt, Role::view, false},
      {"view only", true, Mode::viewOnly, true, 7, Role::view, false},
      {"control lost", true, Mode::direct, false, 7, Role::view, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig;
    // The mode is set before the picture arrives, while control and support come after it. The
    // rule therefore has to give the right role whichever of its conditions changes last.
    rig.display->setMode(c.mode);
    if (c.connected) {
      rig.connect();
    } else {
      rig.beginAttempt();
    }
    if (!c.hasControl) rig.control(false);
    if (c.support) rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(*c.support)));
    EXPECT_EQ(*rig.display->role(), c.role);
    // The controller hands each role on to the input view, so both must agree. A difference would
    // leave the view taking keys that the controller no longer sends.
    EXPECT_EQ(rig.input->role, c.role);
    EXPECT_EQ(rig.display->hostLacksInputSupport(), c.lacksInput);
  }
}

// The cases separate the bits: 5 is 4+1 and allows both level steps but not mute, 6 is 4+2 and
// allows mute alone. 3 has the mute and level bits but lacks 4, so the role is view and all three
// actions are refused.
TEST(MirrorDisplayModelTests, VolumeActionsFollowTheHostsSupportBitsInControlOnly) {
  struct Case {
    std::uint8_t support;
    bool mute, decrease, increase;
  };
  const Case cases[] = {
      {7, true, true, true}, {5, false, true, true}, {6, true, false, false}, {3, false, false, false}};
  for (const Case& c : cases) {
    // Cast to int because a std::uint8_t would be streamed into the trace as a character.
    SCOPED_TRACE(int(c.support));
    DisplayRig rig;
    rig.connect();
    rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(c.support)));
    EXPECT_EQ(rig.display->canPerformVolume(MirrorVolumeAction::mute), c.mute);
    EXPECT_EQ(rig.display->canPerformVolume(MirrorVolumeAction::decrease), c.decrease);
    EXPECT_EQ(rig.display->canPerformVolume(MirrorVolumeAction::increase), c.increase);
    // In the view role nothing is allowed; without a session nothing is sent.
    rig.display->setMode(Mode::viewOnly);
    for (const MirrorVolumeAction action : allCases<MirrorVolumeAction>()) {
      EXPECT_FALSE(rig.display->canPerformVolume(action));
      rig.display->adjustVolume(action);
    }
    // An accepted adjustment would have taken a new identifier and left it pending. Both still at
    // their starting values show that the refusal comes before any bookkeeping.
    EXPECT_EQ(*rig.display->volumeID(), 0u);
    EXPECT_TRUE(rig.display->pendingVolume()->empty());
  }
}

// The active choice is taken in order: a running switch, then "all" if the list shows all, then
// the list's current display. Both menus also need a pair: switching needs more than one display,
// showing all needs the list's offer. So {1} with the offer gives false and true, and {1, 2}
// without a pair gives false twice.
TEST(MirrorDisplayModelTests, TheActiveChoiceAndTheDisplayMenusFollowTheListThePairAndASwitch) {
  struct Case {
    const char* name;
    bool pair;
    std::optional<MirrorDisplayList> list;
    std::optional<MirrorDisplayChoice> switching;
    std::optional<MirrorDisplayChoice> active;
    bool canSwitch;
    bool canShowAll;
  };
  const Case cases[] = {
      {"no list", true, std::nullopt, std::nullopt, std::nullopt, false, false},
      {"one display that could show all", true, listOf({1}, 1, AllDisplays::offered), std::nullopt,
       MirrorDisplayChoice::display(1), false, true},
      {"two displays, the second shown", true, listOf({1, 2}, 2, AllDisplays::notOffered), std::nullopt,
       MirrorDisplayChoice::display(2), true, false},
      {"showing all", true, listOf({1, 2}, 1, AllDisplays::shown), std::nullopt, MirrorDisplayChoice::all(),
       true, true},
      {"before pairing completes", false, listOf({1, 2}, 1, AllDisplays::offered), std::nullopt,
       MirrorDisplayChoice::display(1), false, false},
      {"a switch wins over the list", true, listOf({1, 2}, 1, AllDisplays::shown),
       MirrorDisplayChoice::display(2), MirrorDisplayChoice::display(2), true, true},
      {"a switch without a list", true, std::nullopt, MirrorDisplayChoice::automatic(),
       MirrorDisplayChoice::automatic(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig;
    if (c.pair) {
      rig.beginPair(pairNamed(1));
    } else {
      rig.beginAttempt();
    }
    // A switch is a new attempt to the pair, which keeps the list it knew.
    if (c.switching) rig.display->chooseDisplay(*c.switching);
    // The list reaches the attempt that the switch began, and no picture follows it. The switch is
    // therefore still running when the choice is read, which is why display 2 wins over a list
    // showing all.
    if (c.list) rig.displays(*c.list);
    EXPECT_EQ(rig.display->activeChoice(), c.active);
    EXPECT_EQ(rig.display->canSwitchDisplays(), c.canSwitch);
    EXPECT_EQ(rig.display->canShowAll(), c.canShowAll);
  }
}

TEST(MirrorDisplayModelTests, TheModeSetterReleasesInputOnceAndNeverKeepsTrackpad) {
  DisplayRig rig;
  rig.connect();
  int announced = 0;
  const auto subscription = rig.display->mode().subscribe([&] { ++announced; });
  // Drops the steps recorded while connecting, so that later comparisons see only what the mode
  // setter caused.
  rig.input->take();

  // The same mode: silent, nothing released.
  rig.display->setMode(Mode::direct);
  EXPECT_EQ(announced, 0);
  EXPECT_TRUE(rig.input->take().empty());

  // trackpad comes back as direct: two announcements, one release, the role
  // rule run again.
  rig.display->setMode(Mode::trackpad);
  EXPECT_EQ(*rig.display->mode(), Mode::direct);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(rig.input->take(), releaseSteps);
  EXPECT_EQ(*rig.display->role(), Role::control);

  // View only while in control: the held keys go up while still in control,
  // then the role turns view.
  rig.press(0);
  rig.takeSent();
  rig.sentInRole.clear();
  rig.display->setMode(Mode::viewOnly);
  EXPECT_EQ(rig.takeSent(), Strings{"-0"});
  // The order matters because the role is read for each key event. Had it turned to view first,
  // "-0" would have been held back and the host would keep the key down.
  EXPECT_EQ(rig.sentInRole, std::vector{Role::control});
  EXPECT_EQ(*rig.display->role(), Role::view);
  Strings expected = releaseSteps;
  expected.push_back("role view");
  EXPECT_EQ(rig.input->take(), expected);

  // From view only, trackpad ends in direct, in control again.
  rig.display->setMode(Mode::trackpad);
  EXPECT_EQ(*rig.display->mode(), Mode::direct);
  EXPECT_EQ(*rig.display->role(), Role::control);
}

// The notice depends on the change, not on the value: 3 as the first word raises nothing, 3 after
// 7 raises it, and 7 again clears it. The role follows the latest value in every step.
TEST(MirrorDisplayModelTests, TheHostsInputPermissionRaisesANoticeOnlyWhenWithdrawn) {
  DisplayRig rig;
  rig.connect();
  rig.press(0);
  rig.takeSent();

  // A first announcement without input: view, input released, no notice.
  rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
  EXPECT_EQ(*rig.display->role(), Role::view);
  EXPECT_EQ(rig.takeSent(), Strings{"-0"});
  EXPECT_FALSE(*rig.display->inputRevocationNotice());

  rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(7)));
  EXPECT_EQ(*rig.display->role(), Role::control);
  rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
  EXPECT_TRUE(*rig.display->inputRevocationNotice());
  rig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(7)));
  EXPECT_FALSE(*rig.display->inputRevocationNotice());

  // A result for an identifier never sent changes nothing; state is stored.
  rig.volume(MirrorVolumeMessage::result(9, false));
  EXPECT_FALSE(*rig.display->volumeFailed());
  rig.volume(MirrorVolumeMessage::state(MirrorVolumeState(40, true)));
  EXPECT_EQ(*rig.display->volumeState(), MirrorVolumeState(40, true));
}

TEST(MirrorDisplayModelTests, LosingControlReleasesEverythingAndRemembersThePairAsWatched) {
  DisplayRig rig;
  rig.connectPair(pairNamed(3));
  rig.press(56);
  rig.press(0);
  rig.takeSent();
  rig.input->take();

  rig.control(false);
  // The ordinary key goes up before the modifier although the modifier was pressed first. Both
  // releases still get out, so they are sent before the role turns to view.
  EXPECT_EQ(rig.takeSent(), (Strings{"-0", "-56"}));
  Strings expected = releaseSteps;
  expected.push_back("role view");
  EXPECT_EQ(rig.input->take(), expected);
  EXPECT_TRUE(rig.display->heldKeys().codes.empty());

  // Again: nothing.
  rig.control(false);
  EXPECT_TRUE(rig.input->take().empty());

  // The pair watched without control is dialled again only to watch.
  const auto dialsToWatch = [&rig] {
    return std::get<MirrorViewerSession::PairRoute>(rig.session().parameters().route).viewing;
  };
  // The same tag gives the same id, which is how the controller recognises the pair it last
  // watched without control.
  rig.beginPair(pairNamed(3));
  EXPECT_TRUE(dialsToWatch());

  // Control given back: in control, and dialled as a controller again.
  rig.showPicture();
  // Control is taken first so that the next message is a real return of control. That return is
  // what clears the remembered watching, as the dial below shows.
  rig.control(false);
  rig.control(true);
  EXPECT_EQ(*rig.display->role(), Role::control);
  rig.beginPair(pairNamed(3));
  EXPECT_FALSE(dialsToWatch());
}

TEST(MirrorDisplayModelTests, TheClipboardFollowsTheHostsLatestWord) {
  DisplayRig rig;
  rig.connect();
  rig.clipboardCapability(Capability::available);
  EXPECT_TRUE(rig.display->canUseClipboard());
  rig.clipboardCapability(Capability::revoked);
  EXPECT_TRUE(rig.display->isClipboardRevoked());
  EXPECT_FALSE(rig.display->canUseClipboard());

  // Refused at once while unusable, and without a session.
  std::optional<ViewerClipboardSession::Outcome> outcome;
  rig.display->exchangeClipboard(std::nullopt,
                                 [&](const ViewerClipboardSession::Outcome& result) { outcome = result; });
  // The callback has to run before exchangeClipboard returns. ASSERT stops the test here if it did
  // not, since the next line reads the outcome.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), MirrorViewerClipboardError::unavailable);

  // Offered again (control came back): usable again.
  rig.clipboardCapability(Capability::available);
  EXPECT_FALSE(rig.display->isClipboardRevoked());
  EXPECT_TRUE(rig.display->canUseClipboard());

  // A new attempt forgets the host's word.
  rig.clipboardCapability(Capability::revoked);
  // Connecting again on the same rig begins another attempt. The word goes back to empty, neither
  // available nor revoked, so an old revocation cannot carry over to the next connection.
  rig.connect();
  EXPECT_FALSE(rig.display->clipboardCapability()->has_value());
}

TEST(MirrorDisplayModelTests, AScreenThatStaysAwayEndsTheAttemptAfterTheScreenTimeout) {
  DisplayRig rig;
  rig.connect();
  EXPECT_EQ(*rig.display->state(), State::connected);
  EXPECT_FALSE(rig.screenDeadlineRunning());
  rig.press(0);
  rig.takeSent();

  // The layer loses its picture: back to connecting, input released, a deadline.
  rig.readiness(false);
  EXPECT_EQ(*rig.display->state(), State::connecting);
  EXPECT_EQ(*rig.display->role(), Role::view);
  EXPECT_EQ(rig.takeSent(), Strings{"-0"});
  EXPECT_TRUE(rig.screenDeadlineRunning());

  // The fake timers move only when advanced. At nine seconds the attempt still waits; one more
  // makes ten, and the deadline fires at exactly that point.
  rig.timers->advance(9s);
  EXPECT_EQ(*rig.display->state(), State::connecting);
  rig.timers->advance(1s);
  EXPECT_EQ(*rig.display->state(), State::ended);
  EXPECT_TRUE(*rig.display->didTimeOutWaitingForScreen());
  // An ended attempt also takes its picture out of the input view, so no stale screen stays
  // hosted.
  EXPECT_EQ(rig.input->hosted, nullptr);
}

TEST(MirrorDisplayModelTests, AZeroSizedPictureKeepsTheAttemptConnecting) {
  DisplayRig rig;
  rig.beginAttempt();
  rig.transportConnected();
  // One zero side is enough to hold the attempt back, even with the layer ready. The later size
  // alone completes it without a second readiness signal, so the state is worked out again on each
  // size change.
  rig.contentSize({320, 0});
  rig.readiness(true);
  EXPECT_EQ(*rig.display->state(), State::connecting);
  rig.contentSize({320, 240});
  EXPECT_EQ(*rig.display->state(), State::connected);
}

TEST(MirrorDisplayModelTests, NoScreenDeadlineStartsWhileTheMachineSleeps) {
  DisplayRig rig;
  // Sleep with no attempt changes nothing else.
  rig.display->willSleep();
  EXPECT_EQ(*rig.display->state(), State::idle);

  // An invitation attempt without a pair is not closed; its deadline waits
  // for the wake.
  rig.beginAttempt();
  rig.transportConnected();
  EXPECT_FALSE(rig.screenDeadlineRunning());
  rig.display->didWake();
  EXPECT_TRUE(rig.screenDeadlineRunning());
}

TEST(MirrorDisplayModelTests, AnEqualAssignmentIsSilentAndAnInPlaceChangeIsAlwaysAnnounced) {
  DisplayRig rig;
  rig.connect();
  int state = 0, pending = 0, latch = 0, any = 0;
  auto s1 = rig.display->state().subscribe([&] { ++state; });
  auto s2 = rig.display->pendingVolume().subscribe([&] { ++pending; });
  auto s3 = rig.display->latch().subscribe([&] { ++latch; });
  auto s4 = rig.display->changes().subscribe([&] { ++any; });

  rig.showPicture();  // everything already so
  EXPECT_EQ(state, 0);
  EXPECT_EQ(any, 0);

  // Re-applying the view role empties the (already empty) pending set, announced.
  rig.display->setMode(Mode::viewOnly);
  // The set is empty before and after, but it is changed in place and not compared, so subscribers
  // hear of it once.
  EXPECT_EQ(pending, 1);
  rig.display->setMode(Mode::direct);
  rig.display->toggleLatch(MirrorModifier::shift);
  rig.display->toggleLatch(MirrorModifier::shift);
  // One announcement for latching shift and one for letting it go. The counter has run since
  // before the mode changes, so releasing an already empty latch there announced nothing. Direct
  // mode is restored first because the view role ignores the toggle.
  EXPECT_EQ(latch, 2);

  // Ends this one subscription before the close, so the state counter must stay at zero while the
  // general one keeps running. That one is not reset, and its total also covers the mode and latch
  // changes above.
  s1.cancel();
  rig.display->closeFromScreen();
  EXPECT_EQ(state, 0);
  EXPECT_GT(any, 0);
}

}  // namespace
}  // namespace velmoria
