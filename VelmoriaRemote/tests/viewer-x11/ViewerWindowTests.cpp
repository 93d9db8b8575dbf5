// The viewer window on a private X server: it shows the viewer model's
// route (a new viewing per route), closing it ends the viewing, and a route
// that goes away closes it, bringing the main window forward only for a
// refused link.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <string>
#include <vector>

#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaRemote/Viewer/MacViewerView.h"
#include "VelmoriaRemote/Viewer/ViewerWindow.h"
#include "VelmoriaRemote/Viewer/ViewingView.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/viewer-x11/support/ViewerRig.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using viewerwintest::RecordingWindows;
using viewerwintest::unreachablePair;
using viewerwintest::ViewerRig;
using Calls = std::vector<std::string>;

QUrl link(std::string_view scheme, std::optional<Bytes> mac) {
  MirrorSessionValues values = MirrorSessionValues::make(1, {"127.0.0.1"}, std::string("Desk"));
  values.mac = std::move(mac);
  return QUrl(QString::fromStdString(MirrorPairingLink::make(scheme, values)));
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    studio_ = unreachablePair(0x40, "Studio");
    attic_ = unreachablePair(0x60, "Attic");
    ASSERT_TRUE(rig_.save(studio_));
    ASSERT_TRUE(rig_.save(attic_));
    window_ = std::make_unique<ViewerWindow>(rig_.viewer, windows_, rig_.display);
    windows_.viewer = window_.get();
  }
  void TearDown() override {
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  ViewingView* viewing() const { return window_->view()->viewing(); }
  // The window's toolbar, as the window shows it.
  QToolBar* shownToolbar() const {
    for (QToolBar* toolbar : window_->findChildren<QToolBar*>()) {
      if (toolbar->isVisible()) return toolbar;
    }
    return nullptr;
  }
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  ViewerRig rig_;
  RecordingWindows windows_;
  std::unique_ptr<ViewerWindow> window_;
  MirrorDevicePair studio_;
  MirrorDevicePair attic_;
};

TEST_F(ViewerWindowTest, ShowsEachRouteInANewViewingAndClosingEndsIt) {
  EXPECT_EQ(window_->windowTitle(), remoteTexts().text("viewerTitle"));
  EXPECT_EQ(window_->size(), QSize(1100, 720));

  rig_.viewer->view(studio_);
  uitest::showAndWait(window_.get());
  ASSERT_NE(viewing(), nullptr);
  EXPECT_EQ(viewing()->target(), ViewingTarget(studio_));
  EXPECT_EQ(window_->windowTitle(), "Studio");  // the computer's name
  EXPECT_EQ(shownToolbar(), viewing()->screen()->toolbar());
  EXPECT_EQ(window_->screen(), viewing()->screen());
  const std::shared_ptr<MirrorDisplay> first = viewing()->display();
  EXPECT_NE(*first->state(), MirrorDisplay::State::idle) << "shown: connecting";

  // The same computer again keeps the viewing; another one replaces it, and
  // the old one's connection closes.
  rig_.viewer->view(studio_);
  EXPECT_EQ(viewing()->display(), first);
  rig_.viewer->view(attic_);
  ASSERT_NE(viewing(), nullptr);
  EXPECT_EQ(viewing()->target(), ViewingTarget(attic_));
  EXPECT_EQ(window_->windowTitle(), "Attic");
  EXPECT_NE(viewing()->display(), first);
  EXPECT_EQ(*first->state(), MirrorDisplay::State::idle);
  EXPECT_EQ(shownToolbar(), viewing()->screen()->toolbar());
  settle();

  // Minimising keeps the viewing; closing ends it, and nothing else opens.
  window_->showMinimized();
  settle();
  EXPECT_TRUE(rig_.viewer->isViewing());
  window_->close();
  EXPECT_FALSE(rig_.viewer->isViewing());
  EXPECT_EQ(viewing(), nullptr);
  EXPECT_TRUE(windows_.calls.empty());
}

TEST_F(ViewerWindowTest, AnInvitationNobodyAnswersAnyMoreIsSaidToHaveExpiredUnderTheComputersOwnName) {
  // Port 1 on loopback: nothing listens there, so every address refuses, as
  // for an invitation whose host has stopped waiting.
  const std::string name = "Tom & Jerry [*] R&D";
  MirrorSessionValues values = MirrorSessionValues::make(1, {"127.0.0.1"}, name);
  window_->handleOpenURL(
      QUrl(QString::fromStdString(MirrorPairingLink::make("com.velmoria.remote", values))));
  uitest::showAndWait(window_.get());
  ASSERT_NE(viewing(), nullptr);
  // The title the window system shows is the name as it is.
  ASSERT_NE(window_->windowHandle(), nullptr);
  EXPECT_EQ(window_->windowHandle()->title().toStdString(), name);
  if (!QStandardPaths::findExecutable("xprop").isEmpty()) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window_->winId()), "_NET_WM_NAME"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    EXPECT_EQ(xprop.readAllStandardOutput().trimmed().toStdString(),
              "_NET_WM_NAME(UTF8_STRING) = \"" + name + "\"");
  }

  const auto says = [this](const QString& text) {
    for (const QLabel* label : window_->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().contains(text)) return true;
    }
    return false;
  };
  const QString expired = remoteTexts().text("viewingInvitationExpired");
  ASSERT_TRUE(QTest::qWaitFor([&] { return *viewing()->display()->isEveryAddressRefused(); }, 30000));
  EXPECT_EQ(*viewing()->display()->state(), MirrorDisplay::State::failed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return says(expired); }, 5000));
}

TEST_F(ViewerWindowTest, ChoosingAnotherSavedComputerInTheMenuMakesANewViewing) {
  rig_.viewer->view(studio_);
  uitest::showAndWait(window_.get());
  ViewingView* before = viewing();
  const std::shared_ptr<MirrorDisplay> first = before->display();
  QAction* atticItem = nullptr;
  for (QAction* action : before->screen()->toolbar()->navigationMenu()->actions()) {
    if (action->iconText() == "Attic") atticItem = action;
  }
  ASSERT_NE(atticItem, nullptr);
  atticItem->trigger();
  settle();
  ASSERT_NE(viewing(), nullptr);
  EXPECT_EQ(viewing()->target(), ViewingTarget(attic_));
  EXPECT_NE(viewing()->display(), first);
  EXPECT_EQ(*first->state(), MirrorDisplay::State::idle);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(windows_.calls.empty());
}

TEST_F(ViewerWindowTest, RemovingTheShownComputerClosesTheWindowAlone) {
  rig_.viewer->view(studio_);
  uitest::showAndWait(window_.get());
  const QUuid shown = rig_.viewer->connection().route->id;

  rig_.viewer->remove(attic_);
  EXPECT_EQ(rig_.viewer->connection().route->id, shown);
  EXPECT_TRUE(windows_.calls.empty());

  rig_.viewer->remove(studio_);
  EXPECT_EQ(windows_.calls, Calls{"dismiss viewer"});
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(rig_.viewer->isViewing());
}

TEST_F(ViewerWindowTest, ARefusedLinkClosesTheWindowAndBringsTheMainWindowForward) {
  // While a computer is shown: at once, and again from the link's own task.
  rig_.viewer->view(studio_);
  uitest::showAndWait(window_.get());
  window_->handleOpenURL(QUrl(QStringLiteral("https://example.org/connect#abc")));
  EXPECT_EQ(windows_.calls, (Calls{"open main", "dismiss viewer"}));
  EXPECT_FALSE(window_->isVisible());
  settle();
  EXPECT_EQ(windows_.calls, (Calls{"open main", "dismiss viewer", "open main", "dismiss viewer"}));
  EXPECT_EQ(rig_.viewer->problemMessage(), "viewerNotOurLink");

  // A freshly opened window for a link to this very computer.
  windows_.calls.clear();
  uitest::showAndWait(window_.get());
  window_->handleOpenURL(link("com.velmoria.remote", rig_.viewer->connection().ownMac()));
  EXPECT_TRUE(windows_.calls.empty());
  settle();
  EXPECT_EQ(windows_.calls, (Calls{"open main", "dismiss viewer"}));
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(rig_.viewer->problemMessage(), "viewerOwnMac");

  // An accepted link shows its viewing and clears the problem.
  windows_.calls.clear();
  uitest::showAndWait(window_.get());
  window_->handleOpenURL(link("COM.VELMORIA.REMOTE", std::nullopt));
  settle();
  EXPECT_TRUE(windows_.calls.empty());
  EXPECT_FALSE(rig_.viewer->problemMessage());
  ASSERT_NE(viewing(), nullptr);
  EXPECT_EQ(viewing()->macName(), "Desk");

  // The viewing's own removal (a link viewing has none) and close button:
  // the window closes, the main window stays where it is.
  viewing()->removeMac();
  EXPECT_TRUE(window_->isVisible());
  rig_.viewer->closeViewing();
  EXPECT_EQ(windows_.calls, Calls{"dismiss viewer"});
  EXPECT_FALSE(window_->isVisible());
}

}  // namespace
}  // namespace velmoria
