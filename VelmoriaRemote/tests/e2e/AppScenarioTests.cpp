// The application on two computers, used the way a person uses it: started
// from the desktop on each, with its own keyring and session bus, and handed
// an invitation link by starting it a second time with the link.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaPlatform/TestSupport/TestFiles.h"
#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"
#include "VelmoriaRemote/tests/e2e/support/HostTerminal.h"
#include "VelmoriaRemote/tests/e2e/support/TwoComputers.h"

namespace velmoria::apptest {
namespace {

// Window titles as patterns for xdotool.
constexpr const char* mainWindowTitle = "^Velmoria Remote$";

// The name an invitation link carries, which the viewer window is titled
// with: the fragment is the session values' JSON in base64url.
std::string invitationName(const std::string& link) {
  const std::size_t hash = link.find('#');
  if (hash == std::string::npos) return {};
  const QByteArray json =
      QByteArray::fromBase64(QByteArray::fromStdString(link.substr(hash + 1)),
                             QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QJsonDocument::fromJson(json).object().value("name").toString().toStdString();
}

// `text` as a whole-title pattern for xdotool (POSIX extended expressions).
std::string wholeTitle(const std::string& text) {
  std::string pattern = "^";
  for (const char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// What the program's windows say, as a person reads them.
constexpr const char* shareSwitch = "Share This Computer";
constexpr const char* addDeviceButton = "Add Device";
constexpr const char* copyLinkButton = "Copy Link";
constexpr const char* viewButton = "View";
constexpr const char* removeButton = "Remove";
constexpr const char* tryAgainButton = "Try Again";
constexpr const char* noComputers = "No computers yet. Add one with its invitation link.";
constexpr const char* notOurLinkText = "This is not a Velmoria Remote invitation link.";
constexpr const char* ownComputerText = "This link is for this computer. Open it on another computer.";

using Role = AccessibleDesktop::Role;
const std::vector<unsigned> buttonRoles = {Role::pushButton, Role::checkBox, Role::toggleButton};

class AppScenario : public TwoComputers {
 protected:
  void SetUp() override {
    TwoComputers::SetUp();
    if (IsSkipped()) return;
    // Accessibility is on on both desktops before the programs start.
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

  // Clicks the middle of `item`.
  static bool click(const AppComputer& computer, const AccessibleDesktop::Item& item) {
    const QPoint middle = item.extents.center();
    return clickAt(computer, middle.x(), middle.y());
  }

  // Clicks the button called `name` once it shows and can be pressed.
  bool press(const AppComputer& computer, const AccessibleDesktop& desktop, const std::string& name) const {
    std::optional<AccessibleDesktop::Item> button;
    const bool ready =
        waitFor([&] { return (button = desktop.find(name, buttonRoles)).has_value() && button->enabled; },
                {.limit = std::chrono::seconds(30), .interval = std::chrono::milliseconds(200)});
    if (!ready) {
      ADD_FAILURE() << "no button \"" << name << "\" to press on " << computer.name() << ":\n"
                    << desktop.describe();
      return false;
    }
    return click(computer, *button);
  }

  // The host shares and can invite: its "Add Device" button can be pressed.
  bool hostReady() const {
    return waitFor(
        [&] {
          const auto button = hostDesktop_->find(addDeviceButton, buttonRoles);
          return button && button->enabled;
        },
        {.limit = std::chrono::seconds(30), .interval = std::chrono::milliseconds(200)});
  }

  // What viewerShowsHostScreen looks at: the viewer's window, and the step
  // its screenshots are kept under.
  struct ShownCheck {
    std::string viewerWindow;
    std::string step;
  };

  // Whether the viewer's window shows the host's screen: the host's whole
  // screen against the picture in the viewer window, with room for video
  // coding and scaling.
  bool viewerShowsHostScreen(const ShownCheck& check) {
    double difference = 255;
    const bool seen = waitFor(
        [&] {
          const std::optional<QRect> window = windowGeometry(*viewer_, check.viewerWindow);
          if (!window) return false;
          const QImage hostScreen = screenshot(*host_);
          const QImage viewerScreen = screenshot(*viewer_);
          if (hostScreen.isNull() || viewerScreen.isNull()) return false;
          const std::optional<QRect> picture = shownPicture(*window);
          if (!picture) return false;
          difference = regionDifference(hostScreen, hostScreen.rect(), viewerScreen, *picture);
          return difference < maximumDifference_;
        },
        {.limit = std::chrono::seconds(40), .interval = std::chrono::milliseconds(500)});
    keepScreens(check.step);
    EXPECT_TRUE(seen) << "the viewer window does not show the host's screen (difference " << difference
                      << ")";
    return seen;
  }

  // Where in the viewer window (at `window` on the screen) the host's
  // screen is drawn: the area below the window's menu bar and toolbar,
  // fitted to the host's screen shape and centred.
  std::optional<QRect> shownPicture(const QRect& window) const {
    int top = window.top();
    for (const AccessibleDesktop::Item& item : viewerDesktop_->showing()) {
      if (item.role != Role::menuBar && item.role != Role::toolBar) continue;
      // The bars along the window's top edge, not another window's.
      if (!window.contains(item.extents.center()) || item.extents.top() > window.top() + 100) continue;
      top = std::max(top, item.extents.bottom() + 1);
    }
    const QRect area(window.left(), top, window.width(), window.bottom() + 1 - top);
    if (area.width() <= 0 || area.height() <= 0) return std::nullopt;
    const double scale = std::min(double(area.width()) / AppComputer::screenWidth,
                                  double(area.height()) / AppComputer::screenHeight);
    const QSize fitted(int(AppComputer::screenWidth * scale), int(AppComputer::screenHeight * scale));
    return QRect(area.x() + (area.width() - fitted.width()) / 2,
                 area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
  }

  // Clicks the viewer's picture where it shows `onHost`, a point of the
  // host's screen.
  bool clickInPicture(const std::string& viewerWindow, QPoint onHost) const {
    const std::optional<QRect> window = windowGeometry(*viewer_, viewerWindow);
    if (!window) return false;
    const std::optional<QRect> picture = shownPicture(*window);
    if (!picture) return false;
    const int x = picture->x() + onHost.x() * picture->width() / AppComputer::screenWidth;
    const int y = picture->y() + onHost.y() * picture->height() / AppComputer::screenHeight;
    return clickAt(*viewer_, x, y);
  }

  // The mean difference per pixel the video's coding and scaling leave;
  // another picture differs by 60 or more.
  double maximumDifference_ = 8.0;
  // A window manager frames the windows.
  bool framed_ = false;

  // Sharing, pairing by the invitation, viewing and typing, closing and
  // reopening, the host going and coming back, forgetting, refused links.
  void shareViewControlReconnectAndForget();

  std::unique_ptr<AccessibleDesktop> hostDesktop_;
  std::unique_ptr<AccessibleDesktop> viewerDesktop_;

  // Starts the program on `computer` as the desktop would; it logs into the
  // artefacts as "<computer>-<log>.log".
  std::unique_ptr<testsupport::ChildProcess> startProgram(const AppComputer& computer,
                                                          const std::vector<std::string>& arguments,
                                                          const std::string& log) const {
    std::vector<std::string> argv = {"env", "VELMORIA_LOG=info", VELMORIA_REMOTE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return computer.launch(argv, log);
  }

  // A later start of the program, run to its end: what a desktop does when a
  // link is opened while the program runs.
  CommandResult startAgain(const AppComputer& computer, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {VELMORIA_REMOTE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return computer.run(argv);
  }
};

TEST_F(AppScenario, EachComputerRunsTheProgramOnceAndALaterStartHandsItsLinkOver) {
  const auto onHost = startProgram(*host_, {}, "program");
  const auto onViewer = startProgram(*viewer_, {}, "program");
  std::optional<std::string> hostWindow;
  std::optional<std::string> viewerWindow;
  ASSERT_TRUE(waitFor([&] { return (hostWindow = findWindow(*host_, mainWindowTitle)).has_value(); },
                      std::chrono::seconds(60)));
  ASSERT_TRUE(waitFor([&] { return (viewerWindow = findWindow(*viewer_, mainWindowTitle)).has_value(); },
                      std::chrono::seconds(60)));
  keepScreens("1-started");

  // The desktop opens a link on the viewer computer: the later start hands
  // it to the running program and ends; the running one stays.
  const CommandResult handed = startAgain(*viewer_, {"com.velmoria.remote://connect#not-an-invitation"});
  EXPECT_TRUE(handed.exited);
  EXPECT_EQ(handed.status, 0);
  EXPECT_TRUE(waitFor([&] {
    return testsupport::readText(artefacts_ / "viewer-program.log")
               .find("A link goes to the viewer window") != std::string::npos;
  })) << "the running program never got the link";
  EXPECT_TRUE(onViewer->running());
  EXPECT_TRUE(onHost->running());
  keepScreens("2-link-handed");
}

void AppScenario::shareViewControlReconnectAndForget() {
  const std::unique_ptr<HostTerminal> terminal = HostTerminal::open(*host_);
  ASSERT_TRUE(terminal);
  // Out from under the program's main window, which opens at the top left.
  ASSERT_EQ(host_->run({"xdotool", "windowmove", "--sync", terminal->window(), "760", "600"}).status, 0);
  auto onHost = startProgram(*host_, {}, "program");
  const auto onViewer = startProgram(*viewer_, {}, "program");
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*host_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*viewer_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));

  // The host switches sharing on.
  ASSERT_TRUE(press(*host_, *hostDesktop_, shareSwitch));
  EXPECT_TRUE(waitFor([&] {
    const auto sharing = hostDesktop_->find(shareSwitch, buttonRoles);
    return sharing && sharing->checked;
  })) << hostDesktop_->describe();
  keepScreens("1-sharing-on");
  if (framed_) {
    // Grown by a row, the main window keeps the place the window manager
    // gave it, its title bar on the screen.
    const std::optional<std::string> main = findWindow(*host_, mainWindowTitle);
    ASSERT_TRUE(main);
    const std::optional<QRect> placed = windowGeometry(*host_, *main);
    ASSERT_TRUE(placed);
    EXPECT_GT(placed->top(), 0) << "the main window's title bar is off the screen";
  }

  // It adds a device: the sheet shows the invitation as a QR code, and "Copy
  // Link" puts the same link on the clipboard.
  ASSERT_TRUE(press(*host_, *hostDesktop_, addDeviceButton));
  ASSERT_TRUE(hostDesktop_->waitToShow(copyLinkButton, buttonRoles, std::chrono::seconds(30)))
      << hostDesktop_->describe();
  std::optional<std::string> fromCode;
  ASSERT_TRUE(waitFor(
      [&] {
        return (fromCode = readQRCode(keepImage(screenshot(*host_), artefacts_, "2-add-device-host")))
            .has_value();
      },
      {.limit = std::chrono::seconds(30), .interval = std::chrono::milliseconds(500)}))
      << "no QR code on the host's screen";
  ASSERT_TRUE(press(*host_, *hostDesktop_, copyLinkButton));
  std::optional<std::string> copied;
  EXPECT_TRUE(waitFor([&] { return (copied = readClipboard(*host_)).has_value() && !copied->empty(); }));
  EXPECT_EQ(copied, fromCode);
  EXPECT_TRUE(fromCode->starts_with("com.velmoria.remote://")) << *fromCode;
  const std::string link = *fromCode;
  // The viewer window is titled with the host's name, as the invitation
  // carries it.
  const std::string name = invitationName(link);
  ASSERT_FALSE(name.empty());
  const std::string viewerTitle = wholeTitle(name);

  // The link is opened on the viewer computer while its program runs.
  const CommandResult handed = startAgain(*viewer_, {link});
  EXPECT_TRUE(handed.exited && handed.status == 0);
  std::optional<std::string> viewerWindow;
  ASSERT_TRUE(waitFor([&] { return (viewerWindow = findWindow(*viewer_, viewerTitle)).has_value(); },
                      std::chrono::seconds(30)));
  ASSERT_TRUE(viewerShowsHostScreen({.viewerWindow = *viewerWindow, .step = "3-viewing"}));

  // Text typed into the viewer window reaches the host's terminal. The
  // click that gives the viewer the keyboard lands in that terminal: on the
  // host's bare desktop a window manager would take the keyboard from it.
  ASSERT_TRUE(focusWindow(*host_, terminal->window()));
  const std::optional<QRect> terminalOnHost = windowGeometry(*host_, terminal->window());
  ASSERT_TRUE(terminalOnHost);
  ASSERT_TRUE(clickInPicture(*viewerWindow, terminalOnHost->center()));
  ASSERT_TRUE(focusWindow(*viewer_, *viewerWindow));
  ASSERT_TRUE(typeText(*viewer_, "typed on the viewer 42"));
  ASSERT_TRUE(pressKeys(*viewer_, "Return"));
  EXPECT_TRUE(terminal->waitForText("typed on the viewer 42\n")) << terminal->text();
  keepScreens("4-typed");

  // The viewer window is closed, and the saved computer opened again from
  // the viewer computer's main window: the pair reaches the host again.
  ASSERT_TRUE(closeWindow(*viewer_, *viewerWindow));
  ASSERT_TRUE(waitFor([&] { return !findWindow(*viewer_, viewerTitle).has_value(); }));
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, viewButton));
  ASSERT_TRUE(waitFor([&] { return (viewerWindow = findWindow(*viewer_, viewerTitle)).has_value(); }));
  ASSERT_TRUE(viewerShowsHostScreen({.viewerWindow = *viewerWindow, .step = "5-reopened"}));

  // The host's program ends and starts again: the viewer says so, and
  // "Try Again" reaches the host once it shares again.
  onHost->stop();
  ASSERT_TRUE(viewerDesktop_->waitToShow(tryAgainButton, buttonRoles, std::chrono::seconds(30)))
      << viewerDesktop_->describe();
  keepScreens("6-host-gone");
  onHost = startProgram(*host_, {}, "program-again");
  ASSERT_TRUE(
      waitFor([&] { return findWindow(*host_, mainWindowTitle).has_value(); }, std::chrono::seconds(60)));
  const auto sharing = hostDesktop_->waitToShow(shareSwitch, buttonRoles);
  ASSERT_TRUE(sharing);
  EXPECT_TRUE(sharing->checked) << "sharing is not on again after the restart";
  if (!sharing->checked) {
    ASSERT_TRUE(press(*host_, *hostDesktop_, shareSwitch));
  }
  ASSERT_TRUE(hostReady());
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, tryAgainButton));
  ASSERT_TRUE(viewerShowsHostScreen({.viewerWindow = *viewerWindow, .step = "7-reconnected"}));

  // The viewer forgets the computer.
  ASSERT_TRUE(closeWindow(*viewer_, *viewerWindow));
  ASSERT_TRUE(waitFor([&] { return !findWindow(*viewer_, viewerTitle).has_value(); }));
  ASSERT_TRUE(press(*viewer_, *viewerDesktop_, removeButton));
  EXPECT_TRUE(viewerDesktop_->waitToShow(noComputers)) << viewerDesktop_->describe();
  EXPECT_FALSE(viewerDesktop_->find(viewButton, buttonRoles).has_value());
  keepScreens("8-removed");

  // A link that is not an invitation, opened on the viewer computer, and
  // the host's own invitation opened on the host: each main window says
  // why it opens nothing.
  EXPECT_EQ(startAgain(*viewer_, {"com.velmoria.remote://connect#not-an-invitation"}).status, 0);
  EXPECT_TRUE(viewerDesktop_->waitToShow(notOurLinkText, {Role::label})) << viewerDesktop_->describe();
  EXPECT_EQ(startAgain(*host_, {link}).status, 0);
  EXPECT_TRUE(hostDesktop_->waitToShow(ownComputerText, {Role::label})) << hostDesktop_->describe();
  EXPECT_FALSE(findWindow(*host_, viewerTitle).has_value());
  EXPECT_FALSE(findWindow(*viewer_, viewerTitle).has_value());
  keepScreens("9-refused-links");
}

TEST_F(AppScenario, AHostSharesItsScreenWithAViewerThatPairsControlsReconnectsAndForgetsIt) {
  shareViewControlReconnectAndForget();
}

// The same under a window manager on both computers: windows framed and
// placed by it, focus given by it.
TEST_F(AppScenario, TheSameUnderAWindowManager) {
  for (const char* tool : {"openbox", "xprop"}) {
    const CommandResult found = runCapturing({"sh", "-c", "command -v \"$0\"", tool});
    if (!found.exited || found.status != 0) GTEST_SKIP() << tool << " is not installed";
  }
  std::vector<std::unique_ptr<testsupport::ChildProcess>> managers;
  for (const AppComputer* computer : {host_.get(), viewer_.get()}) {
    managers.push_back(computer->launch({"openbox", "--sm-disable"}, "openbox"));
    ASSERT_TRUE(waitFor([&] {
      return computer->run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") !=
             std::string::npos;
    })) << "openbox did not take the screen of "
        << computer->name();
  }
  // Title bars, with their small text and gradients, lose a little more in
  // coding and scaling than a bare desktop.
  maximumDifference_ = 14.0;
  framed_ = true;
  shareViewControlReconnectAndForget();
}

}  // namespace
}  // namespace velmoria::apptest
