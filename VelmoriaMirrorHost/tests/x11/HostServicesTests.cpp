/*
 * Runs HostServices against a private Xvfb display and checks what it offers there, what it
 * restores when it ends, and what remains when there is no display. The fixture starts the server
 * and opens a window as a separate X client, which sees the posted keys the way an application
 * would. Each test then builds services from the shared options, changing only what it is about.
 * Posters and clipboards taken from the services are used after shutdown too, so they must stay
 * callable when the services behind them are gone.
 */
#include "VelmoriaMirrorHost/Services/HostServices.h"

#include <gtest/gtest.h>

#include <future>

#include <xcb/xcb_keysyms.h>

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirrorHost/Desktop/MirrorPortalDesktop.h"
#include "VelmoriaMirrorHost/Desktop/MirrorX11Desktop.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Input/MirrorMacEvent.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Input/XTestKeyboard.h"
#include "VelmoriaPlatform/Input/tests/support/InputTestWindow.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/TestSupport/PulseServer.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using testsupport::InputTestWindow;

// The services the application builds once for the display it hosts, and
// what their shutdown puts back.
class HostServicesTest : public testsupport::XvfbFixture {
 protected:
  // A server that does not start ends the setup before window_ is made. A failed ASSERT here also
  // keeps GoogleTest from running the test body, so the tests use window_ without checking it.
  void SetUp() override {
    if (!startXvfb(320, 240, "host services tests")) return;
    window_ = std::make_unique<InputTestWindow>(xvfb_->display(), 320, 240);
    ASSERT_TRUE(window_->ready());
    testsupport::PulseServer::isolateClients();
  }

  HostServices::Options options() const {
    HostServices::Options options;
    options.display = xvfb_->display();
    // No socket exists at this path, so the services find no sound server and a test run cannot
    // change the volume of the machine it runs on.
    options.pulseServer = "unix:/nonexistent/velmoria-test-pulse";
    return options;
  }

  // Destroyed before the members of the base fixture, so the window goes before the server it is
  // connected to.
  std::unique_ptr<InputTestWindow> window_;
};

TEST_F(HostServicesTest, ServesTheNamedDisplayAndPutsEverythingBackOnShutdown) {
  xcb_connection_t* c = window_->connection();
  // XKB wants each connection to announce itself before its other requests. The window's
  // connection is used because it is still open once the services have gone.
  ASSERT_TRUE(platform::XTestKeyboard::useXkb(c));
  const auto xtest = platform::XTestKeyboard::findDevice(c);
  ASSERT_TRUE(xtest);
  // Read before the services exist: this is the baseline the repeat setting must return to after
  // shutdown.
  const auto repeatBefore = platform::XTestKeyboard::perKeyRepeat(c, *xtest);
  ASSERT_TRUE(repeatBefore);

  // Held by pointer so the test can end the services halfway through while the window, the poster
  // and the clipboard live on.
  auto services = std::make_unique<HostServices>(options());
  ASSERT_TRUE(services->input());
  ASSERT_TRUE(services->pasteboard());
  EXPECT_TRUE(services->permissions().inputPostingAllowed());
  EXPECT_TRUE(services->permissions().screenCaptureAllowed());
  EXPECT_EQ(services->keyRepeat(), services->input()->keyRepeat());

  // A session holds a key and a key the keymap lacks (F17, on a lent keycode).
  auto poster = services->makeEventPoster();
  poster->post({MirrorMacEvent::key(0, true, false, 0), MirrorMacEvent::key(64, true, false, 0)});
  // Events reach the window asynchronously, so the test waits for both presses before it indexes
  // them. They keep the order of posting: index 0 is the letter, index 1 is F17.
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_PRESS).size() == 2; }));
  // For a key event the detail is the keycode. It is kept now because the check after shutdown
  // looks up this same keycode.
  const xcb_keycode_t lent = window_->eventsOfType(XCB_KEY_PRESS)[1].detail;
  // Function keysyms are consecutive from F1 at 0xffbe, so F17 is 0xffbe + 16 = 0xffce.
  EXPECT_EQ(window_->eventsOfType(XCB_KEY_PRESS)[1].keysym, 0xffceu);
  auto clipboard = services->generalClipboard();
  ASSERT_EQ(clipboard.write(MirrorClipboardValue::text("kept"), clipboard.changeCount(), [] { return true; }),
            MirrorClipboardContent::written());

  // The test has released neither key, so the two releases awaited next must come from the
  // teardown.
  services.reset();  // the application ends

  EXPECT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() == 2; }))
      << "held keys are let go";
  EXPECT_EQ(platform::XTestKeyboard::perKeyRepeat(c, *xtest), repeatBefore);
  // A fresh table is allocated after shutdown so that it reads the keymap as it is now. Keysym 0
  // means that nothing is bound to the keycode.
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  EXPECT_EQ(xcb_key_symbols_get_keysym(symbols, lent, 0), 0u) << "the lent keycode is given back";
  xcb_key_symbols_free(symbols);

  // The session's poster outlives the services and posts nothing more.
  window_->clear();
  poster->post({MirrorMacEvent::key(0, true, false, 0), MirrorMacEvent::text("x")});
  // The absence of an event cannot be waited for, so the emptied window is watched for a while
  // instead.
  EXPECT_TRUE(window_->staysAt(0, 100ms)) << "posted after the services ended";
  EXPECT_EQ(clipboard.changeCount(), 0) << "the clipboard is closed";
  // The count passed is the 0 that the closed clipboard reports, so the failure is not due to an
  // outdated count.
  EXPECT_EQ(clipboard.write(MirrorClipboardValue::text("late"), 0, [] { return true; }),
            MirrorClipboardContent::writeFailed());
}

TEST_F(HostServicesTest, PermissionOverridesWinOverTheDisplay) {
  HostServices::Options wayland = options();
  wayland.permissionOverrides = platform::PermissionOverrides::parse({.sessionType = "wayland"});
  // A bus where no portal answers.
  wayland.portalBus = "unix:path=/nonexistent/velmoria-portal-bus";
  {
    // Each block ends its services before the next ones are built on the same display.
    HostServices services(wayland);
    const auto portal = std::dynamic_pointer_cast<MirrorPortalDesktop>(services.desktop());
    ASSERT_TRUE(portal) << "a Wayland session shares its screen through the portal";
    EXPECT_TRUE(services.permissions().asksForScreenCapture());
    EXPECT_FALSE(services.permissions().screenCaptureAllowed()) << "nothing is shared before the question";
    EXPECT_FALSE(services.permissions().inputPostingAllowed())
        << "X11's XTEST does not reach Wayland clients";
    // The callback fulfils the promise, and the bounded wait turns a missing answer into a failure
    // instead of a hang. A second call would throw, since a promise takes one value.
    std::promise<void> answered;
    services.permissions().requestScreenCapture([&answered] { answered.set_value(); });
    ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // An answer is not a grant: with no portal to ask, the request completes and capture stays
    // refused.
    EXPECT_EQ(portal->screen()->state(), MirrorPortalScreen::State::unavailable);
    EXPECT_FALSE(services.permissions().screenCaptureAllowed());
  }
  HostServices::Options x11 = options();
  x11.permissionOverrides = platform::PermissionOverrides::parse({.sessionType = "x11"});
  {
    HostServices services(x11);
    EXPECT_TRUE(std::dynamic_pointer_cast<MirrorX11Desktop>(services.desktop()))
        << "an X11 session shares the X display";
    EXPECT_FALSE(services.permissions().asksForScreenCapture());
    EXPECT_TRUE(services.permissions().screenCaptureAllowed());
  }
  HostServices::Options forced = options();
  // Forcing accessibility to be missing takes away input posting and leaves screen capture alone,
  // although the display itself would allow both.
  forced.permissionOverrides =
      platform::PermissionOverrides::parse({.forceMissing = "accessibility", .sessionType = "x11"});
  HostServices services(forced);
  EXPECT_TRUE(services.permissions().screenCaptureAllowed());
  EXPECT_FALSE(services.permissions().inputPostingAllowed());
  EXPECT_FALSE(services.permissions().accessibilityTrusted());
}

// Sessions made over these services capture no larger than the encoder they
// will run keeps up with: 1920 pixels on the long edge for the software one.
TEST_F(HostServicesTest, SessionsAreCappedAtTheLongEdgeOfTheEncoderTheyRun) {
  HostServices services(options());
  // The expected cap comes from a real encoder, because whether hardware is chosen depends on the
  // machine running the test. When the encoder names no limit, expected stays empty and the
  // session must be uncapped too.
  const MirrorEncoder encoder(MirrorEncoderSettings{320, 240, 30, 2'000'000, true});
  std::optional<std::int64_t> expected;
  if (const auto edge = encoder.choice().maxLongEdge()) expected = *edge;
  // Pins the software case to the fixed constant, so the test does more there than compare the
  // encoder with itself.
  if (!encoder.choice().isHardware()) {
    EXPECT_EQ(expected, platform::VideoEncoderChoice::softwareLongEdgeLimit);
  }

  const auto session = MirrorHostSession::Services::of(services);
  EXPECT_EQ(session.encoderLongEdge, expected);
  EXPECT_EQ(services.encoderLongEdge(), expected) << "asked again, the same answer";
}

// A plain TEST without the fixture, so no X server is started for it.
TEST(HostServicesWithoutDisplayTest, MissingServicesAreAbsentNotFatal) {
  testsupport::PulseServer::isolateClients();
  HostServices services({":9999", "unix:/nonexistent/velmoria-test-pulse", 500ms});
  EXPECT_FALSE(services.input());
  EXPECT_FALSE(services.pasteboard());
  EXPECT_FALSE(services.permissions().inputPostingAllowed());
  EXPECT_FALSE(services.permissions().screenCaptureAllowed());
  // The poster exists even without input, so callers need no null check: posting does nothing
  // harmful and the volume state is simply empty.
  auto poster = services.makeEventPoster();
  poster->post({MirrorMacEvent::key(0, true, false, 0)});
  EXPECT_FALSE(poster->volumeState());
  EXPECT_THROW(services.generalClipboard().read(), MirrorClipboardRejection);
  // Called twice on purpose, and the destructor still follows: shutdown must tolerate being
  // repeated, even when there was little to shut down.
  services.shutdown();
  services.shutdown();
}

}  // namespace
}  // namespace velmoria
