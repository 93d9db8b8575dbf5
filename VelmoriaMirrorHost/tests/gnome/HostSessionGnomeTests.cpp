// The whole host on the headless GNOME desktop of scripts/with-test-services,
// as a viewer meets it: mutter shares its monitor through GNOME's own
// portal once the portal's dialog is answered (by the desktop's helper, as
// its user would), the viewer decodes the picture of a Wayland client of
// the tests' own, and the input of the viewer in control reaches that
// client as mutter delivers it. The program's own X side (the clipboard,
// XWayland on a real desktop) is a private Xvfb here.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaMirrorHost/tests/wayland/support/WaylandSessionRig.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/tests/gnome/support/GnomeDesktop.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria {
namespace {

using hosttest::MirrorTestViewer;
using hosttest::roundTrip;
using hosttest::WaylandSessionRig;
using platform::testing::GnomeDesktop;
using platform::testing::WaylandProbe;
using Key = WaylandProbe::Key;
using State = MirrorTestViewer::State;
using namespace std::chrono_literals;

constexpr std::uint32_t colours[4] = {0xc83838, 0x38b058, 0x3858c8, 0xf0f0f0};

// macOS virtual key codes, as viewers send them.
constexpr std::uint16_t macA = 0x00;
constexpr std::uint16_t macZ = 0x06;
constexpr std::uint16_t macY = 0x10;
constexpr std::uint16_t macQ = 0x0C;
constexpr std::uint16_t macControl = 0x3B;

bool showsQuadrants(const State& state) {
  if (!state.lastPicture) return false;
  const MirrorTestViewer::Picture& picture = *state.lastPicture;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const auto bgr = picture.at(picture.width / 4 + (quadrant % 2) * picture.width / 2,
                                picture.height / 4 + (quadrant / 2) * picture.height / 2);
    const std::uint32_t rgb = (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
    if (!testsupport::nearColour(rgb, colours[quadrant], 16)) return false;
  }
  return true;
}

void type(MirrorTestViewer& viewer, std::uint16_t code) {
  viewer.send(MirrorMessage::input(MirrorInputEvent::key(code, true)));
  viewer.send(MirrorMessage::input(MirrorInputEvent::key(code, false)));
}

// The keys pressed since the first `from` keys, as (code, keysym), but for
// Shift and the layout switches (a capital's shift, the desktop's own
// layout keys, which may come in late).
std::vector<std::pair<std::uint32_t, std::string>> pressedSince(const WaylandProbe& probe, std::size_t from) {
  std::vector<std::pair<std::uint32_t, std::string>> pressed;
  const auto keys = probe.keys();
  for (std::size_t i = from; i < keys.size(); ++i) {
    const std::string& keysym = keys[i].keysym;
    if (!keys[i].pressed || keysym == "Shift_L" || keysym == "Shift_R" || keysym.rfind("ISO_", 0) == 0)
      continue;
    pressed.emplace_back(keys[i].code, keysym);
  }
  return pressed;
}

// The presses (true) and releases since the first `from` keys, in the order
// they came, but for Shift and the layout switches.
std::vector<std::pair<std::uint32_t, bool>> strokesSince(const WaylandProbe& probe, std::size_t from) {
  std::vector<std::pair<std::uint32_t, bool>> strokes;
  const auto keys = probe.keys();
  for (std::size_t i = from; i < keys.size(); ++i) {
    const std::string& keysym = keys[i].keysym;
    if (keysym == "Shift_L" || keysym == "Shift_R" || keysym.rfind("ISO_", 0) == 0) continue;
    strokes.emplace_back(keys[i].code, keys[i].pressed);
  }
  return strokes;
}

bool hasPressed(const WaylandProbe& probe, std::size_t from, std::size_t count) {
  return pressedSince(probe, from).size() >= count;
}

class HostSessionGnomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = GnomeDesktop::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    std::string whyNot;
    xvfb_ = testsupport::XvfbServer::start(640, 480, &whyNot);
    ASSERT_TRUE(xvfb_) << whyNot;
    probe_ = std::make_unique<WaylandProbe>(colours);
    ASSERT_TRUE(probe_->waitFor([](const std::vector<std::string>& lines) {
      return std::find(lines.begin(), lines.end(), "size 1280 800") != lines.end();
    })) << "the probe's window fills the monitor";
  }
  void TearDown() override {
    viewer_.reset();
    rig_.reset();
    probe_.reset();
    xvfb_.reset();
    if (GnomeDesktop::skipReason().empty()) {
      GnomeDesktop::answer(GnomeDesktop::Consent::allowControl);
      EXPECT_TRUE(GnomeDesktop::selectLayout(GnomeDesktop::Layout::us));
    }
  }

  // Switches sharing on with the user answering `consent`, and connects the
  // viewer once the picture of the probe arrives.
  void shareAndConnect(GnomeDesktop::Consent consent) {
    GnomeDesktop::answer(consent);
    const int asked = GnomeDesktop::questionsAsked();
    rig_ = std::make_unique<WaylandSessionRig>(xvfb_->display(), GnomeDesktop::bus());
    ASSERT_TRUE(rig_->share());
    EXPECT_EQ(GnomeDesktop::questionsAsked(), asked + 1) << "the desktop asked its user";
    EXPECT_FALSE(rig_->restoreToken()) << "a remote desktop of this version cannot be kept";
    viewer_ = rig_->connect();
    ASSERT_TRUE(viewer_);
    ASSERT_TRUE(viewer_->waitFor(showsQuadrants, 20s)) << "the picture of the Wayland client decodes";
    const State state = viewer_->snapshot();
    EXPECT_EQ(state.lastPicture->width, GnomeDesktop::monitorWidth);
    EXPECT_EQ(state.lastPicture->height, GnomeDesktop::monitorHeight);
  }

  // What the probe received, for a failure's message.
  std::string received() const {
    std::string all = "the Wayland client received:";
    for (const std::string& line : probe_->lines()) all += "\n  " + line;
    return all;
  }

  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::unique_ptr<WaylandProbe> probe_;
  std::unique_ptr<WaylandSessionRig> rig_;
  std::shared_ptr<MirrorTestViewer> viewer_;
};

TEST_F(HostSessionGnomeTest, TheViewerInControlTypesPointsClicksAndScrollsIntoAWaylandClient) {
  ASSERT_NO_FATAL_FAILURE(shareAndConnect(GnomeDesktop::Consent::allowControl));
  EXPECT_TRUE(rig_->services->permissions().inputPostingAllowed());
  EXPECT_TRUE(rig_->session->allowsInput());

  // The very first key after control was taken arrives: GNOME makes the
  // session's keyboard on its first key, which no window would receive.
  type(*viewer_, macA);
  ASSERT_TRUE(probe_->waitFor([&](const auto&) { return hasPressed(*probe_, 0, 1); }))
      << "the first key never arrived";
  EXPECT_EQ(pressedSince(*probe_, 0).front(), (std::pair<std::uint32_t, std::string>{KEY_A, "a"}));

  // The pointer at a quarter across and three quarters down the shared
  // monitor (1.0 being its last pixel), a left click there, and the wheel
  // turned down.
  viewer_->send(MirrorMessage::input(MirrorInputEvent::pointer(0.25, 0.75)));
  ASSERT_TRUE(probe_->waitFor([&](const auto&) { return probe_->lastPointer().has_value(); }));
  EXPECT_EQ(probe_->lastPointer(), (WaylandProbe::Point{319.75, 599.25}));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, 0.25, 0.75)));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, false, 0.25, 0.75)));
  // A sixteenth of the picture's height down: 50 pixels, five notches.
  viewer_->send(MirrorMessage::input(MirrorInputEvent::scroll(0, -0.0625, MirrorScrollPhase::began)));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::pointer(0.5, 0.25)));
  ASSERT_TRUE(probe_->waitFor([&](const auto&) {
    const auto point = probe_->lastPointer();
    return point && point->y < 300;
  })) << received();
  EXPECT_EQ(probe_->lastPointer(), (WaylandProbe::Point{639.5, 199.75}));
  std::vector<std::string> buttons;
  int wheelSteps = 0;
  for (const std::string& line : probe_->lines()) {
    if (line.rfind("button ", 0) == 0) buttons.push_back(line);
    if (line.rfind("axis-discrete 0 ", 0) == 0) wheelSteps += std::stoi(line.substr(16));
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"button 272 1", "button 272 0"}));
  EXPECT_EQ(wheelSteps, 5) << "five notches down";
}

// Keys go by their position: the desktop's layout gives them their
// characters, as its own keyboard's keys. Text goes as characters.
TEST_F(HostSessionGnomeTest,
       KeysTypeByPositionUnderEachLayoutTextAsCharactersAndShortcutsWithTheirModifiers) {
  ASSERT_NO_FATAL_FAILURE(shareAndConnect(GnomeDesktop::Consent::allowControl));
  struct Case {
    GnomeDesktop::Layout layout;
    std::vector<std::pair<std::uint32_t, std::string>> keys;  // z position, y position
    std::string text;
    std::vector<std::string> textKeysyms;
  };
  const Case cases[] = {
      {GnomeDesktop::Layout::us, {{KEY_Z, "z"}, {KEY_Y, "y"}}, "Hi!", {"H", "i", "exclam"}},
      {GnomeDesktop::Layout::de, {{KEY_Z, "y"}, {KEY_Y, "z"}}, "z\xC3\xBC", {"z", "udiaeresis"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout == GnomeDesktop::Layout::us ? "us" : "de");
    ASSERT_TRUE(GnomeDesktop::selectLayout(c.layout));
    const std::size_t from = probe_->keys().size();
    type(*viewer_, macZ);
    type(*viewer_, macY);
    ASSERT_TRUE(probe_->waitFor([&](const auto&) { return strokesSince(*probe_, from).size() >= 4; }))
        << received();
    EXPECT_EQ(pressedSince(*probe_, from), c.keys);
    // In the order typed: each key up before the next one goes down.
    EXPECT_EQ(strokesSince(*probe_, from), (std::vector<std::pair<std::uint32_t, bool>>{
                                               {KEY_Z, true}, {KEY_Z, false}, {KEY_Y, true}, {KEY_Y, false}}))
        << received();

    const std::size_t textFrom = probe_->keys().size();
    viewer_->send(MirrorMessage::input(MirrorInputEvent::text(c.text)));
    ASSERT_TRUE(
        probe_->waitFor([&](const auto&) { return hasPressed(*probe_, textFrom, c.textKeysyms.size()); }));
    std::vector<std::string> typed;
    for (const auto& [code, keysym] : pressedSince(*probe_, textFrom)) typed.push_back(keysym);
    EXPECT_EQ(typed, c.textKeysyms) << received();
  }

  // Control+Q, as the shortcut menu sends it: the window sees q with
  // Control held.
  const std::size_t from = probe_->keys().size();
  viewer_->send(MirrorMessage::input(MirrorInputEvent::key(macControl, true)));
  type(*viewer_, macQ);
  viewer_->send(MirrorMessage::input(MirrorInputEvent::key(macControl, false)));
  ASSERT_TRUE(probe_->waitFor([&](const auto&) { return hasPressed(*probe_, from, 2); })) << received();
  EXPECT_EQ(pressedSince(*probe_, from),
            (std::vector<std::pair<std::uint32_t, std::string>>{{KEY_LEFTCTRL, "Control_L"}, {KEY_Q, "q"}}));
  // Held at q's press: the control mask (4) among the depressed modifiers
  // the compositor announced last before it.
  const auto lines = probe_->lines();
  std::string modifiers;
  for (const std::string& line : lines) {
    if (line.rfind("modifiers ", 0) == 0) modifiers = line;
    if (line.rfind("key 16 1 ", 0) == 0) break;
  }
  ASSERT_FALSE(modifiers.empty());
  EXPECT_NE(std::stoul(modifiers.substr(10)) & 4u, 0u) << modifiers;
}

// With "Allow remote interaction" left off the screen is shared and the
// viewer only watches: the host says it may not act on input, never gives
// control, and the desktop can give it on the next question.
TEST_F(HostSessionGnomeTest, WithRemoteInteractionLeftOffTheViewerOnlyWatches) {
  ASSERT_NO_FATAL_FAILURE(shareAndConnect(GnomeDesktop::Consent::viewOnly));
  const MirrorPermissions& permissions = rig_->services->permissions();
  EXPECT_TRUE(permissions.screenCaptureAllowed());
  EXPECT_FALSE(permissions.inputPostingAllowed());
  EXPECT_TRUE(permissions.inputPostingOffered()) << "GNOME gives control when its user allows it";
  EXPECT_FALSE(rig_->session->allowsInput());

  viewer_->send(MirrorMessage::volume(MirrorVolumeMessage::subscribe()));
  rig_->session->setControlledAsync(true);
  type(*viewer_, macA);
  ASSERT_TRUE(roundTrip(*viewer_, 1));
  const State state = viewer_->snapshot();
  std::optional<MirrorVolumeSupport> support;
  for (const auto& message : state.volume())
    if (const auto* said = std::get_if<MirrorVolumeMessage::Support>(&message.value)) support = said->support;
  ASSERT_TRUE(support) << "the host says what it may do";
  EXPECT_FALSE(support->contains(MirrorVolumeSupport::allowed));
  for (const auto& control : state.of<MirrorMessage::Control>()) EXPECT_FALSE(control.controls);
  EXPECT_TRUE(probe_->keys().empty()) << "no key reached the desktop";
}

TEST_F(HostSessionGnomeTest, TheDesktopEndingTheSessionEndsTheViewersPictureAndIsSaid) {
  ASSERT_NO_FATAL_FAILURE(shareAndConnect(GnomeDesktop::Consent::allowControl));
  ASSERT_TRUE(GnomeDesktop::turnMonitorAndBack());
  EXPECT_TRUE(viewer_->waitForEnd()) << "the viewer's connection ends with the picture";
  EXPECT_TRUE(testsupport::waitUntil([&] { return !rig_->services->permissions().screenCaptureAllowed(); }))
      << "sharing has to be asked for again";
  const auto lines = rig_->logs.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Capture failed") != std::string::npos;
  })) << "the host says why";
}

}  // namespace
}  // namespace velmoria
