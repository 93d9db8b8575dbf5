// The application on two computers where the desktop gets in the way: a
// login keyring that is locked (as after an automatic login, or locked
// again by the screen locker) when the program starts and when a pairing is
// to be kept, a host keyring that cannot keep a new pairing (its unlock
// prompt cancelled, or no keyring answering at all), and a viewer window
// that is minimised while the viewer reconnects after the computer slept.
// Each computer has its own screen, bus and keyring; unless a test starts
// the desktop's prompter, nothing on them can show an unlock prompt, so a
// question the keyring asks ends as a cancelled prompt does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/HostTerminal.h"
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
constexpr const char* disconnectButton = "Disconnect";
constexpr const char* closeButton = "Close";
constexpr const char* noDevices = "No paired devices yet. Add one to view this computer from it.";
constexpr const char* hostKeptNoPairingLocked =
    "The pairing could not be saved because the keyring is locked or missing. Unlock the keyring, then add "
    "the device again.";
constexpr const char* hostKeptNoPairingMissing =
    "The pairing could not be saved because the keyring is locked or missing. No keyring is available: start "
    "GNOME Keyring or KWallet, then add the device again.";
// The viewer's note that the pairing was not saved, and the end of its link.
constexpr const char* notSaved = "Not Saved";
constexpr const char* disconnected = "Disconnected";
// The desktop's question to unlock the login keyring.
constexpr const char* unlockQuestion = "Unlock Login Keyring";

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

  // The pressable `name` nearest to the text `beside`: the button of the
  // window or dialog that shows that text. Waits until both show.
  static std::optional<AccessibleDesktop::Item> buttonBeside(
      const AccessibleDesktop& desktop, const std::string& beside, const std::string& name,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<AccessibleDesktop::Item> found;
    waitFor(
        [&] {
          const std::vector<AccessibleDesktop::Item> items = desktop.showing();
          const auto text =
              std::find_if(items.begin(), items.end(),
                           [&](const AccessibleDesktop::Item& item) { return item.name == beside; });
          if (text == items.end()) return false;
          const QPoint from = text->extents.center();
          const auto distance = [&from](const AccessibleDesktop::Item& item) {
            return (item.extents.center() - from).manhattanLength();
          };
          for (const AccessibleDesktop::Item& item : items) {
            const std::vector<unsigned>& roles = pressableRoles();
            if (item.name != name || !item.enabled ||
                std::find(roles.begin(), roles.end(), item.role) == roles.end())
              continue;
            if (!found || distance(item) < distance(*found)) found = item;
          }
          return found.has_value();
        },
        {.limit = limit, .interval = std::chrono::milliseconds(200)});
    return found;
  }

  bool click(const AppComputer& computer, const AccessibleDesktop::Item& item) const {
    const QPoint middle = item.extents.center();
    return clickAt(computer, middle.x(), middle.y());
  }

  // Clicks the viewer window's picture where it shows `onHost`, a point of
  // the host's screen.
  bool clickInPicture(const std::string& window, QPoint onHost) const {
    const std::optional<QRect> placed = windowGeometry(*viewer_, window);
    if (!placed) return false;
    const QSize hostSize(AppComputer::screenWidth, AppComputer::screenHeight);
    const std::optional<QRect> picture = shownPicture(*viewerDesktop_, *placed, hostSize);
    if (!picture) return false;
    return clickAt(*viewer_, picture->x() + onHost.x() * picture->width() / hostSize.width(),
                   picture->y() + onHost.y() * picture->height() / hostSize.height());
  }

  // What the host's window says of a pairing it could not keep, and the
  // step the screenshots are kept under.
  struct CutOff {
    std::string hostSays;
    std::string step;
  };

  // The host could not keep the pairing of the viewer its invitation let in:
  // the viewer says the pairing was not saved and is cut off, so what its
  // person types into the viewer window never reaches `terminal` on the host;
  // the host's window lists no device, offers nothing to disconnect, and
  // says why.
  void viewerIsCutOff(const HostTerminal& terminal, const CutOff& cutOff) {
    const std::string& hostSays = cutOff.hostSays;
    const std::string& step = cutOff.step;
    EXPECT_TRUE(says(*viewerDesktop_, notSaved)) << viewerDesktop_->describe();
    EXPECT_TRUE(says(*viewerDesktop_, disconnected)) << viewerDesktop_->describe();
    EXPECT_TRUE(says(*hostDesktop_, hostSays)) << hostDesktop_->describe();
    EXPECT_TRUE(says(*hostDesktop_, noDevices)) << hostDesktop_->describe();
    EXPECT_FALSE(hostDesktop_->find(disconnectButton, pressableRoles()).has_value())
        << hostDesktop_->describe();
    keepScreens(step + "-cut-off");

    // The person at the viewer closes the note and types into the viewer
    // window where the host's terminal was shown; then a line is typed on
    // the host itself. Only the host's line reaches the terminal.
    const std::optional<AccessibleDesktop::Item> close = buttonBeside(*viewerDesktop_, notSaved, closeButton);
    ASSERT_TRUE(close) << viewerDesktop_->describe();
    ASSERT_TRUE(click(*viewer_, *close));
    EXPECT_TRUE(viewerDesktop_->waitToGo(notSaved)) << viewerDesktop_->describe();
    const std::optional<std::string> window = viewerWindow();
    ASSERT_TRUE(window) << "the viewer window closed";
    const std::optional<QRect> terminalOnHost = windowGeometry(*host_, terminal.window());
    ASSERT_TRUE(terminalOnHost);
    ASSERT_TRUE(focusWindow(*host_, terminal.window()));
    ASSERT_TRUE(clickInPicture(*window, terminalOnHost->center()));
    ASSERT_TRUE(focusWindow(*viewer_, *window));
    ASSERT_TRUE(typeText(*viewer_, "typed on the viewer"));
    ASSERT_TRUE(pressKeys(*viewer_, "Return"));
    ASSERT_TRUE(focusWindow(*host_, terminal.window()));
    ASSERT_TRUE(typeText(*host_, "typed on the host"));
    ASSERT_TRUE(pressKeys(*host_, "Return"));
    EXPECT_TRUE(terminal.waitForText("typed on the host\n")) << terminal.text();
    EXPECT_EQ(terminal.text().find("typed on the viewer"), std::string::npos) << terminal.text();
    keepScreens(step + "-typed");
  }

  // Both programs run, with the host's terminal out from under the host's
  // main window, which opens at the top left; sharing is on, with the
  // paired devices read from the keyring.
  struct Sharing {
    std::unique_ptr<HostTerminal> terminal;
    std::unique_ptr<testsupport::ChildProcess> onHost;
    std::unique_ptr<testsupport::ChildProcess> onViewer;
  };
  Sharing startSharing() {
    Sharing sharing;
    sharing.terminal = HostTerminal::open(*host_);
    EXPECT_TRUE(sharing.terminal);
    if (!sharing.terminal) return sharing;
    EXPECT_EQ(
        host_->run({"xdotool", "windowmove", "--sync", sharing.terminal->window(), "760", "600"}).status, 0);
    sharing.onHost = start(*host_, "program");
    sharing.onViewer = start(*viewer_, "program");
    EXPECT_TRUE(
        waitFor([&] { return findWindow(*host_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(
        waitFor([&] { return findWindow(*viewer_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(press(*host_, *hostDesktop_, shareSwitch));
    const auto addDevice = hostDesktop_->waitToShow(addDeviceButton, pressableRoles());
    EXPECT_TRUE(addDevice && addDevice->enabled) << hostDesktop_->describe();
    return sharing;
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

// The host's keyring is locked (the screen locker locked it) when a viewer
// pairs through its invitation, and the person at the host cancels the
// prompt to unlock it: the host cannot keep the pairing and cuts the viewer
// off at once.
TEST_F(AppKeyringScenario, AViewerWhosePairingTheHostCannotKeepIsCutOffWhenTheUnlockIsCancelled) {
  std::string whyNot;
  ASSERT_TRUE(host_->addKeyringPrompter(&whyNot)) << whyNot;
  const Sharing sharing = startSharing();
  ASSERT_TRUE(sharing.terminal && sharing.onHost);
  ASSERT_TRUE(host_->lockKeyring(&whyNot)) << whyNot;

  // The viewer comes in and pairs; storing its pairing asks to unlock the
  // keyring, and the person at the host cancels.
  ASSERT_TRUE(invite("1-invitation"));
  const std::optional<AccessibleDesktop::Item> cancel =
      buttonBeside(*hostDesktop_, unlockQuestion, cancelButton, std::chrono::seconds(60));
  keepScreens("2-unlock-asked");
  ASSERT_TRUE(cancel) << hostDesktop_->describe();
  ASSERT_TRUE(click(*host_, *cancel));

  viewerIsCutOff(*sharing.terminal, {.hostSays = hostKeptNoPairingLocked, .step = "3"});
  EXPECT_TRUE(sharing.onHost->running());
  EXPECT_TRUE(sharing.onViewer->running());
}

// No keyring answers on the host any more (it was stopped, or it crashed)
// when a viewer pairs through its invitation: storing the pairing fails at
// once, without a question, and the host cuts the viewer off.
TEST_F(AppKeyringScenario, AViewerWhosePairingTheHostCannotKeepIsCutOffWhenNoKeyringAnswers) {
  const Sharing sharing = startSharing();
  ASSERT_TRUE(sharing.terminal && sharing.onHost);
  host_->stopKeyring();

  ASSERT_TRUE(invite("1-invitation"));
  viewerIsCutOff(*sharing.terminal, {.hostSays = hostKeptNoPairingMissing, .step = "2"});
  EXPECT_TRUE(sharing.onHost->running());
  EXPECT_TRUE(sharing.onViewer->running());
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
