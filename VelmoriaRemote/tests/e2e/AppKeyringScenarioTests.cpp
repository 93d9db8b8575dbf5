// The application on two computers where the desktop gets in the way: a
// login keyring that is locked (as after an automatic login, or locked
// again by the screen locker) when the program starts and when a pairing is
// to be kept, and a viewer window that is minimised while the viewer
// reconnects after the computer slept. Each computer has its own screen,
// bus and keyring; nothing on them can show an unlock prompt, so a question
// the keyring asks ends as a cancelled prompt does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/ScenarioSteps.h"
#include "VelmoriaRemote/tests/e2e/support/TwoComputers.h"

// A namespace of its own: the scenarios are compiled in one batch, and the
// other has words of the same names.
namespace velmoria::apptest::keyringscene {
namespace {

constexpr const char* mainWindowTitle = "^Velmoria Remote$";

// What the program's windows say, as a person reads them.
constexpr const char* shareSwitch = "Share This Computer";
constexpr const char* addDeviceButton = "Add Device";
constexpr const char* addComputerButton = "Add Computer";
constexpr const char* copyLinkButton = "Copy Link";
constexpr const char* viewButton = "View";
constexpr const char* tryAgainButton = "Try Again";
constexpr const char* cancelButton = "Cancel";
constexpr const char* sharingFailed = "Sharing Could Not Start";
constexpr const char* savedUnreadable = "Saved Computers Unavailable";
constexpr const char* keyringLocked = "The keyring is locked. Unlock it, then try again.";
constexpr const char* pairingNotKept =
    "The pairing could not be saved because the keyring is locked or missing. Unlock the keyring, then ask "
    "for a new invitation.";
constexpr const char* controlling = "Controlling";
constexpr const char* notConnected = "Not connected";

using Role = AccessibleDesktop::Role;

class AppKeyringScenario : public TwoComputers {
 protected:
  void SetUp() override {
    TwoComputers::SetUp();
    if (IsSkipped()) return;
    std::string whyNot;
    hostDesktop_ = AccessibleDesktop::start(*host_, &whyNot);
    if (!hostDesktop_) GTEST_SKIP() << whyNot;
    viewerDesktop_ = AccessibleDesktop::start(*viewer_, &whyNot);
    if (!viewerDesktop_) GTEST_SKIP() << whyNot;
  }

  void TearDown() override {
    viewerDesktop_.reset();
    hostDesktop_.reset();
    TwoComputers::TearDown();
  }

  std::unique_ptr<testsupport::ChildProcess> start(const AppComputer& computer,
                                                   const std::string& log) const {
    return startProgram(computer, VELMORIA_REMOTE_PROGRAM, {}, log);
  }

  bool press(const AppComputer& computer, const AccessibleDesktop& desktop, const std::string& name) const {
    std::string whyNot;
    const bool pressed = pressButton(computer, desktop, name, &whyNot);
    if (!pressed) ADD_FAILURE() << whyNot;
    return pressed;
  }

  // A text shows in one of the computer's windows.
  static bool says(const AccessibleDesktop& desktop, const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return desktop.waitToShow(text, {}, limit).has_value();
  }

  // The program's window that is not its main window: the viewer window,
  // however it is titled.
  std::optional<std::string> viewerWindow() const {
    const CommandResult found =
        viewer_->run({"xdotool", "search", "--onlyvisible", "--classname", "velmoria-remote"});
    std::istringstream ids(found.output);
    std::string id;
    while (std::getline(ids, id)) {
      const CommandResult named = viewer_->run({"xdotool", "getwindowname", id});
      const std::string name = named.output.substr(0, named.output.find('\n'));
      if (!name.empty() && name != "Velmoria Remote") return id;
    }
    return std::nullopt;
  }

  // The host shares and invites; its link, read from the code it shows, is
  // opened on the viewer computer while the program runs there.
  std::optional<std::string> invite(const std::string& step) {
    if (!press(*host_, *hostDesktop_, addDeviceButton)) return std::nullopt;
    if (!hostDesktop_->waitToShow(copyLinkButton, pressableRoles(), std::chrono::seconds(30))) {
      ADD_FAILURE() << "no invitation on the host:\n" << hostDesktop_->describe();
      return std::nullopt;
    }
    std::optional<std::string> link;
    waitFor(
        [&] {
          return (link = readQRCode(keepImage(screenshot(*host_), artefacts_, step + "-host"))).has_value();
        },
        {.limit = std::chrono::seconds(30), .interval = std::chrono::milliseconds(500)});
    if (!link) {
      ADD_FAILURE() << "no QR code on the host's screen";
      return std::nullopt;
    }
    const CommandResult handed = startProgramAgain(*viewer_, VELMORIA_REMOTE_PROGRAM, {*link});
    EXPECT_TRUE(handed.exited && handed.status == 0);
    return link;
  }

  // The viewer window shows the host's screen.
  bool viewerShowsHostScreen(const std::string& step) {
    double difference = 255;
    const bool seen = waitFor(
        [&] {
          const std::optional<std::string> window = viewerWindow();
          if (!window) return false;
          const std::optional<double> measured =
              pictureDifference(*host_, *viewer_, *viewerDesktop_, *window);
          if (!measured) return false;
          difference = *measured;
          return difference < 8.0;
        },
        {.limit = std::chrono::seconds(40), .interval = std::chrono::milliseconds(500)});
    keepScreens(step);
    EXPECT_TRUE(seen) << "the viewer window does not show the host's screen (difference " << difference
                      << ")";
    return seen;
  }

  // Sharing on, an invitation opened on the viewer, the host's screen in the
  // viewer window: both computers keep the pair.
  void pairAndView(const std::string& step) {
    ASSERT_TRUE(press(*host_, *hostDesktop_, shareSwitch));
    ASSERT_TRUE(invite(step));
    ASSERT_TRUE(viewerShowsHostScreen(step + "-viewing"));
  }

  std::unique_ptr<AccessibleDesktop> hostDesktop_;
  std::unique_ptr<AccessibleDesktop> viewerDesktop_;
};

TEST_F(AppKeyringScenario, ALockedKeyringIsSaidInWordsAtTheStartAndWhenAPairingIsKept) {
  auto onHost = start(*host_, "program");
  auto onViewer = start(*viewer_, "program");
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*host_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*viewer_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  pairAndView("1-paired");

  // Both programs end; by the next start both keyrings are locked, as
  // after an automatic login.
  onViewer->stop();
  onHost->stop();
  std::string whyNot;
  ASSERT_TRUE(host_->lockKeyring(&whyNot)) << whyNot;
  ASSERT_TRUE(viewer_->lockKeyring(&whyNot)) << whyNot;
  onHost = start(*host_, "program-locked");
  onViewer = start(*viewer_, "program-locked");

  // The unlock is asked for, cannot be had, and each window says so: the
  // host cannot share, the viewer cannot list its saved computer.
  EXPECT_TRUE(says(*hostDesktop_, sharingFailed)) << hostDesktop_->describe();
  EXPECT_TRUE(says(*hostDesktop_, keyringLocked)) << hostDesktop_->describe();
  EXPECT_TRUE(says(*viewerDesktop_, savedUnreadable)) << viewerDesktop_->describe();
  EXPECT_TRUE(says(*viewerDesktop_, keyringLocked)) << viewerDesktop_->describe();
  EXPECT_FALSE(viewerDesktop_->find(viewButton, pressableRoles()).has_value());
  keepScreens("2-locked-at-start");

  // The window answers meanwhile: the add-computer sheet opens and closes.
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, addComputerButton));
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, cancelButton));

  // The user unlocks both keyrings and presses "Try Again" on each.
  ASSERT_TRUE(host_->unlockKeyring(&whyNot)) << whyNot;
  ASSERT_TRUE(viewer_->unlockKeyring(&whyNot)) << whyNot;
  ASSERT_TRUE(press(*host_, *hostDesktop_, tryAgainButton));
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, tryAgainButton));
  const auto addDevice = hostDesktop_->waitToShow(addDeviceButton, pressableRoles());
  EXPECT_TRUE(addDevice && addDevice->enabled) << hostDesktop_->describe();
  EXPECT_TRUE(viewerDesktop_->waitToShow(viewButton, pressableRoles())) << viewerDesktop_->describe();
  keepScreens("3-unlocked");

  // The viewer's keyring is locked again (the screen locker) when a new
  // pairing is to be kept: the viewer window says why it was not kept.
  ASSERT_TRUE(viewer_->lockKeyring(&whyNot)) << whyNot;
  ASSERT_TRUE(invite("4-invitation"));
  EXPECT_TRUE(says(*viewerDesktop_, pairingNotKept, std::chrono::seconds(40))) << viewerDesktop_->describe();
  keepScreens("5-pairing-not-kept");

  // The main window still answers, and still lists the computer paired
  // before.
  const std::optional<std::string> mainWindow = findWindow(*viewer_, mainWindowTitle);
  ASSERT_TRUE(mainWindow);
  ASSERT_TRUE(focusWindow(*viewer_, *mainWindow));
  EXPECT_TRUE(viewerDesktop_->waitToShow(viewButton, pressableRoles())) << viewerDesktop_->describe();
  EXPECT_TRUE(onViewer->running());
  EXPECT_TRUE(onHost->running());
}

// The viewer computer sleeps and wakes while its viewer window is
// minimised: the viewer reconnects and keeps the connection although the
// window paints nothing, and shows the host's screen once it is restored.
TEST_F(AppKeyringScenario, AMinimisedViewerWindowReconnectsAndShowsThePictureWhenRestored) {
  if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is not installed: nothing minimises a window";
  std::string whyNot;
  ASSERT_TRUE(viewer_->addSystemBus(&whyNot)) << whyNot;
  // logind, as far as sleeping goes, on the viewer computer's system bus.
  platform::testing::FakeLogind logind(viewer_->systemBusAddress());
  const auto windowManager = viewer_->launch({"openbox", "--sm-disable"}, "openbox");

  const auto onHost = start(*host_, "program");
  const auto onViewer = start(*viewer_, "program");
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*host_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*viewer_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  // The program holds its sleep lock once it listens for sleep.
  ASSERT_TRUE(logind.waitForInhibitors(1));
  pairAndView("1-paired");
  EXPECT_TRUE(says(*hostDesktop_, controlling)) << hostDesktop_->describe();

  // The viewer window goes to the dock.
  const std::optional<std::string> window = viewerWindow();
  ASSERT_TRUE(window);
  ASSERT_EQ(viewer_->run({"xdotool", "windowminimize", "--sync", *window}).status, 0);
  ASSERT_TRUE(waitFor([&] { return !viewerWindow().has_value(); })) << "the window did not go away";
  keepScreens("2-minimised");

  // The computer sleeps: the viewer lets go of the host. It wakes: the
  // viewer comes back, and stays, beyond the time it gives a picture to
  // arrive, though nothing of its window is painted.
  logind.prepareForSleep(true);
  EXPECT_TRUE(says(*hostDesktop_, notConnected)) << hostDesktop_->describe();
  logind.prepareForSleep(false);
  EXPECT_TRUE(says(*hostDesktop_, controlling, std::chrono::seconds(40))) << hostDesktop_->describe();
  EXPECT_FALSE(says(*hostDesktop_, notConnected, std::chrono::seconds(15)))
      << "the viewer gave up waiting for a picture its minimised window could not paint";
  keepScreens("3-reconnected-minimised");

  // Restored, the window shows the host's screen.
  ASSERT_EQ(viewer_->run({"xdotool", "windowactivate", "--sync", *window}).status, 0);
  EXPECT_TRUE(viewerShowsHostScreen("4-restored"));
  EXPECT_TRUE(onViewer->running());
}

}  // namespace
}  // namespace velmoria::apptest::keyringscene
