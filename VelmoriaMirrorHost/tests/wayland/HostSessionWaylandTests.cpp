// A whole host session in the headless Wayland desktop of
// scripts/with-test-services, serving a test viewer over loopback TLS with
// the real software encoder: the picture through the desktop's own portal
// (xdg-desktop-portal-wlr, which takes no input), and, where a fake portal
// on a private bus stands in for a desktop with a remote desktop (the
// wlroots portal has none), the viewer's input through it. The clipboard
// goes through XWayland's CLIPBOARD either way.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <filesystem>

#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/PipeWireProducer.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"
#include "VelmoriaPlatform/TestSupport/WaylandDesktop.h"
#include "support/FocusedXWindow.h"
#include "support/WaylandSessionRig.h"

namespace velmoria {
namespace {

using hosttest::FocusedXWindow;
using hosttest::MirrorTestViewer;
using hosttest::roundTrip;
using hosttest::WaylandSessionRig;
using platform::testing::FakePortal;
using platform::testing::PipeWireProducer;
using testsupport::WaylandDesktop;
using Message = MirrorClipboardMessage;
using State = MirrorTestViewer::State;
using namespace std::chrono_literals;

// A decoded picture shows four quadrants of these colours (0xRRGGBB: top
// left, top right, bottom left, bottom right), each read at its centre.
bool showsQuadrants(const MirrorTestViewer::Picture& picture, const std::uint32_t (&colours)[4]) {
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const auto bgr = picture.at(picture.width / 4 + (quadrant % 2) * picture.width / 2,
                                picture.height / 4 + (quadrant / 2) * picture.height / 2);
    const std::uint32_t rgb = (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
    if (!testsupport::nearColour(rgb, colours[quadrant], 16)) return false;
  }
  return true;
}

bool showsQuadrants(const State& state, const std::uint32_t (&colours)[4]) {
  return state.lastPicture && showsQuadrants(*state.lastPicture, colours);
}

TEST(HostSessionOnTheDesktopsPortalTest, AViewerSeesWhatAWaylandClientDrawsButIsNeverGivenControl) {
  if (const std::string reason = WaylandDesktop::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  WaylandDesktop::answerChooser(WaylandDesktop::outputName);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmoria-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::uint32_t colours[4] = {0xd03030, 0x30c050, 0x3050d0, 0xe8e8e8};
  ASSERT_TRUE(WaylandDesktop::showQuadrants(folder.string(), colours));

  WaylandSessionRig rig(WaylandDesktop::xDisplay(), WaylandDesktop::portalBus());
  ASSERT_TRUE(rig.share());
  EXPECT_TRUE(rig.restoreToken()) << "kept for the next launch";
  EXPECT_FALSE(rig.services->permissions().inputPostingOffered()) << "the wlroots portal takes no input";
  auto viewer = rig.connect();
  ASSERT_TRUE(viewer);
  EXPECT_FALSE(rig.session->allowsInput());

  // The wlroots portal sends a picture when the screen changes: the client
  // draws again until the viewer has decoded one.
  bool seen = false;
  for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
    ASSERT_TRUE(WaylandDesktop::showQuadrants(folder.string(), colours));
    seen = viewer->waitFor([&](const State& state) { return showsQuadrants(state, colours); }, 3s);
  }
  EXPECT_TRUE(seen) << "the picture drawn on the desktop decodes on the viewer";
  const State state = viewer->snapshot();
  ASSERT_TRUE(state.lastPicture);
  EXPECT_EQ(state.lastPicture->width, WaylandDesktop::outputWidth);
  EXPECT_EQ(state.lastPicture->height, WaylandDesktop::outputHeight);

  // Control is not offered, even when the controller would give it.
  rig.session->setControlledAsync(true);
  ASSERT_TRUE(roundTrip(*viewer, 1));
  const State after = viewer->snapshot();
  const auto controls = after.of<MirrorMessage::Control>();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_FALSE(controls[0].controls);
  const auto clipboard = after.clipboard();
  EXPECT_EQ(std::count(clipboard.begin(), clipboard.end(), Message::capability(true)), 0);
  std::filesystem::remove_all(folder);
}

// Declining the desktop's question leaves the host knowing what this desktop
// offers: the screen is asked for again, control never (its portal has no
// remote desktop).
TEST(HostSessionOnTheDesktopsPortalTest, ADeclinedQuestionAsksForNoControlThisDesktopCannotGive) {
  if (const std::string reason = WaylandDesktop::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  WaylandDesktop::answerChooser("");
  WaylandSessionRig rig(WaylandDesktop::xDisplay(), WaylandDesktop::portalBus());
  EXPECT_FALSE(rig.share());
  WaylandDesktop::answerChooser(WaylandDesktop::outputName);
  const MirrorPermissions& permissions = rig.services->permissions();
  EXPECT_FALSE(permissions.screenCaptureAllowed());
  EXPECT_FALSE(permissions.inputPostingAllowed());
  EXPECT_FALSE(permissions.inputPostingOffered()) << "the wlroots portal takes no input, asked or not";
}

// A desktop whose portal has a remote desktop: a fake one on a private bus,
// sharing a PipeWire producer of the test's own (four quadrants, 640x480)
// on the test desktop's PipeWire, next to the real XWayland.
class HostSessionWithRemoteDesktopTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t colours[4] = {0xc04040, 0x40b060, 0x4060c0, 0xf0f0f0};

  void SetUp() override {
    for (const std::string& reason : {WaylandDesktop::skipReason(), PipeWireProducer::skipReason(),
                                      platform::testing::PrivateBus::skipReason()}) {
      if (!reason.empty()) GTEST_SKIP() << reason;
    }
    bus_ = std::make_unique<platform::testing::PrivateBus>();
    portal_ = std::make_unique<FakePortal>(bus_->address(), true);
    producer_ = std::make_unique<PipeWireProducer>(640, 480, colours);
    node_ = producer_->waitForNode();
    ASSERT_NE(node_, 0u);
    portal_->setStreams({{node_, "0", 0, 0, 640, 480}});
    rig_ = std::make_unique<WaylandSessionRig>(WaylandDesktop::xDisplay(), bus_->address());
    ASSERT_TRUE(rig_->share());
    ASSERT_TRUE(rig_->services->permissions().inputPostingAllowed());
    viewer_ = rig_->connect();
    ASSERT_TRUE(viewer_);
    ASSERT_TRUE(viewer_->waitFor([](const State& state) { return showsQuadrants(state, colours); }));
  }
  void TearDown() override {
    viewer_.reset();
    rig_.reset();
    producer_.reset();
    portal_.reset();
  }

  // The arguments of the calls of `method`, once `count` of them arrived.
  std::vector<std::string> arguments(const std::string& method, std::size_t count) {
    std::vector<std::string> found;
    testsupport::waitUntil([&] {
      found.clear();
      for (const auto& call : portal_->callsOf(method)) found.push_back(call.arguments);
      return found.size() >= count;
    });
    return found;
  }

  void sendClipboard(Message message) { viewer_->send(MirrorMessage::clipboard(std::move(message))); }
  bool waitForClipboard(const std::function<bool(const Message&)>& match) {
    return viewer_->waitFor([&](const State& state) {
      const auto messages = state.clipboard();
      return std::any_of(messages.begin(), messages.end(), match);
    });
  }
  // The text of the host's clipboard, fetched by operation `id` (one chunk).
  std::optional<std::string> fetchText(std::uint32_t id) {
    sendClipboard(Message::request(id));
    std::optional<std::string> text;
    viewer_->waitFor([&](const State& state) {
      for (const auto& message : state.clipboard()) {
        const auto* content = std::get_if<Message::Content>(&message.value);
        if (!content || content->id != id) continue;
        if (const auto* chunk = std::get_if<MirrorClipboardContent::Chunk>(&content->result.value))
          text.emplace(chunk->chunk.bytes.begin(), chunk->chunk.bytes.end());
        return true;
      }
      return false;
    });
    return text;
  }

  std::unique_ptr<platform::testing::PrivateBus> bus_;
  std::unique_ptr<FakePortal> portal_;
  std::unique_ptr<PipeWireProducer> producer_;
  std::uint32_t node_ = 0;
  std::unique_ptr<WaylandSessionRig> rig_;
  std::shared_ptr<MirrorTestViewer> viewer_;
};

TEST_F(HostSessionWithRemoteDesktopTest, TheViewerInControlPointsOnTheSharedStreamAndTypesByKeyPosition) {
  EXPECT_TRUE(rig_->session->allowsInput());
  EXPECT_TRUE(viewer_->snapshot().of<MirrorMessage::Control>().empty()) << "controlled from the start";

  viewer_->send(MirrorMessage::input(MirrorInputEvent::pointer(0.25, 0.75)));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, 0.75, 0.25)));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, false, 0.75, 0.25)));
  // The keys at the positions of z and y (macOS codes 6 and 16): a German
  // desktop types them as y and z, by the same keycodes.
  for (const std::uint16_t code : {6, 16}) {
    viewer_->send(MirrorMessage::input(MirrorInputEvent::key(code, true)));
    viewer_->send(MirrorMessage::input(MirrorInputEvent::key(code, false)));
  }

  // Positions within the 640x480 stream, 1.0 being its last pixel.
  const auto motion = arguments("NotifyPointerMotionAbsolute", 2);
  ASSERT_GE(motion.size(), 2u);
  const std::string stream = "}, " + std::to_string(node_) + ", ";
  EXPECT_NE(motion[0].find(stream + "159.75, 359.25)"), std::string::npos) << motion[0];
  EXPECT_NE(motion.back().find(stream + "479.25, 119.75)"), std::string::npos) << motion.back();
  const auto buttons = arguments("NotifyPointerButton", 2);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_NE(buttons[0].find(", " + std::to_string(BTN_LEFT) + ", 1)"), std::string::npos) << buttons[0];
  EXPECT_NE(buttons[1].find(", " + std::to_string(BTN_LEFT) + ", 0)"), std::string::npos) << buttons[1];
  const auto keys = arguments("NotifyKeyboardKeycode", 4);
  ASSERT_EQ(keys.size(), 4u);
  const std::pair<int, int> expected[] = {{KEY_Z, 1}, {KEY_Z, 0}, {KEY_Y, 1}, {KEY_Y, 0}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string sent =
        ", " + std::to_string(expected[i].first) + ", " + std::to_string(expected[i].second) + ")";
    EXPECT_NE(keys[i].find(sent), std::string::npos) << keys[i];
  }
}

TEST_F(HostSessionWithRemoteDesktopTest,
       TextCopiedByAWaylandClientReachesTheViewerAndTheViewersTextPastesThere) {
  // The compositor links the two clipboards while an X window (the
  // program's own) has the focus.
  FocusedXWindow window(WaylandDesktop::xDisplay());
  ASSERT_TRUE(window.waitForFocus());
  ASSERT_TRUE(waitForClipboard([](const Message& m) { return m == Message::capability(true); }));

  const std::string copied = "copied on Wayland: h\xC3\xA9llo";
  const auto copier = WaylandDesktop::copy(copied);
  ASSERT_TRUE(testsupport::waitUntil([&] { return WaylandDesktop::paste() == copied; }));
  // The host reads X's CLIPBOARD once the compositor has offered the copy there.
  std::uint32_t id = 0;
  EXPECT_TRUE(testsupport::waitUntil([&] { return fetchText(++id) == copied; }));

  const std::string sent = "from the viewer: gr\xC3\xBC\xC3\x9F";
  sendClipboard(Message::put(
      100, MirrorClipboardChunk{MirrorClipboardFormat::text, static_cast<std::uint32_t>(sent.size()), 0,
                                Bytes(sent.begin(), sent.end())}));
  ASSERT_TRUE(waitForClipboard(
      [](const Message& m) { return m == Message::content(100, MirrorClipboardContent::written()); }));
  EXPECT_TRUE(testsupport::waitUntil([&] { return WaylandDesktop::paste() == sent; }))
      << "a Wayland client pastes " << WaylandDesktop::paste().value_or("nothing");
}

}  // namespace
}  // namespace velmoria
