// One viewing in a window on a private X server: a link to a real host
// session on a second X server shows its picture, pairs, and is removed in
// its order; the saved computer opened again is reached by the pair, and a
// host that answers busy shows as busy without being reported unreached; a
// saved computer's viewing reports what it reached; the computer menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/transport/support/ManualDialSchedule.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaMirrorScreen/Status/StatusView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeAttemptSession.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "VelmoriaRemote/Viewer/ViewingView.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/viewer-x11/support/ViewerRig.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using livetest::LiveHost;
using livetest::TestPairListener;
using viewerwintest::unreachablePair;
using viewerwintest::ViewerRig;
using State = MirrorDisplay::State;

const Bytes hostMac(16, 0x5A);

// A viewing in a window of its own, with its callbacks written down.
struct ViewingWindow {
  ViewingWindow(ViewerRig& rig, ViewingTarget target) {
    ViewingView::Inputs inputs;
    inputs.target = std::move(target);
    inputs.store = rig.viewer->store();
    inputs.keychain = rig.keychainQueue;
    inputs.watchStore = [viewer = rig.viewer](std::function<void()> listener) {
      return viewer->subscribe(std::move(listener));
    };
    inputs.switchTo = [this](const MirrorDevicePair& pair) { switchedTo.push_back(pair); };
    inputs.close = [this] { ++closes; };
    inputs.reached = [this](const Bytes& id, bool reachedIt) { reached.emplace_back(id, reachedIt); };
    view = new ViewingView(std::move(inputs), rig.display);
    window.setCentralWidget(view);
    window.addToolBar(view->screen()->toolbar());
    window.resize(640, 480);
    uitest::showAndWait(&window);
  }

  QMenu& menu() const { return *view->screen()->toolbar()->navigationMenu(); }
  // The menu's items for saved computers, by the names they show.
  QStringList computers() const {
    QStringList names;
    for (QAction* action : menu().actions()) {
      if (!action->data().isNull()) names << action->iconText();
    }
    return names;
  }
  QAction* computer(const QString& name) const {
    for (QAction* action : menu().actions()) {
      if (!action->data().isNull() && action->iconText() == name) return action;
    }
    return nullptr;
  }
  QAction* removal() const { return menu().findChild<QAction*>(QStringLiteral("viewingRemoveMac")); }
  MirrorMacInputView* picture() const { return view->findChild<MirrorMacInputView*>(); }

  QMainWindow window;
  ViewingView* view = nullptr;
  std::vector<MirrorDevicePair> switchedTo;
  int closes = 0;
  std::vector<std::pair<Bytes, bool>> reached;
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  return QTest::qWaitFor(done, int(timeout.count()));
}

// The colour the host's screen is painted.
const QColor hostColour(200, 60, 30);

// The share of a grid of points over the picture, as the window shows it,
// within the codec's tolerance of `colour` in every channel (0 while no
// picture has a place in the window).
double shownShare(ViewingWindow& viewing, const QColor& colour) {
  constexpr int tolerance = 40;
  MirrorMacInputView* picture = viewing.picture();
  if (picture == nullptr || !picture->isVisible()) return 0;
  const QRect content = picture->contentRect().toRect();
  if (content.width() < 20 || content.height() < 20) return 0;
  const QImage shown = uitest::grabOf(&viewing.window);
  const QPoint origin = picture->mapTo(&viewing.window, content.topLeft());
  int matched = 0, total = 0;
  for (int row = 1; row < 10; ++row) {
    for (int column = 1; column < 10; ++column) {
      const QPoint point = origin + QPoint(content.width() * column / 10, content.height() * row / 10);
      if (!shown.rect().contains(point)) continue;
      ++total;
      if (uitest::near(shown.pixelColor(point), colour, tolerance)) ++matched;
    }
  }
  return total == 0 ? 0 : double(matched) / total;
}

// Pairs with a real host through its invitation: the pair is saved in the
// rig's store and `listener` knows it (and answers busy until told
// otherwise). Gives the saved record.
std::optional<MirrorDevicePair> pairThroughTheLink(ViewerRig& rig, const std::string& display,
                                                   TestPairListener& listener) {
  LiveHost invited(display, std::nullopt, MirrorHostSession::Pairing{hostMac, 60s});
  invited.storePairsWith(listener);
  const std::optional<MirrorSessionValues> values = invited.start();
  if (!values) return std::nullopt;
  ViewingWindow viewing(rig, *values);
  viewing.view->appear();
  const bool paired =
      waitFor([&] { return viewing.view->savedPair() && viewing.view->screen()->showsVideo(); });
  std::optional<MirrorDevicePair> saved = viewing.view->savedPair();
  viewing.view->disappear();
  if (!paired) return std::nullopt;
  return saved;
}

class ViewingViewLiveTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    if (!startXvfb(320, 240, "the host a viewing shows")) return;
    painter_ = std::make_unique<hosttest::ScreenPainter>(xvfb_->display(), 0, 0, 320, 240);
    ASSERT_TRUE(painter_->ready());
    painter_->fillAll({200, 60, 30});
  }

  std::unique_ptr<hosttest::ScreenPainter> painter_;
};

TEST_F(ViewingViewLiveTest, ALinkShowsThePicturePairsAndRemovesInOrder) {
  ViewerRig rig;
  const MirrorDevicePair attic = unreachablePair(0x60, "Attic & Co");
  ASSERT_TRUE(rig.save(attic));
  TestPairListener listener;
  std::vector<MirrorPairedDevice> devices;

  auto invited =
      std::make_unique<LiveHost>(xvfb_->display(), std::nullopt, MirrorHostSession::Pairing{hostMac, 60s});
  invited->onPairAccepted(
      [&](const MirrorPairedDevice& device, const MirrorHostSession::PairStoredReply& reply) {
        devices.push_back(device);
        listener.listenFor({device});
        reply(listener.addresses());
      });
  const std::optional<MirrorSessionValues> values = invited->start();
  ASSERT_TRUE(values);
  ViewingWindow viewing(rig, *values);

  // By the link: nothing saved yet, every saved computer offered, no removal.
  EXPECT_EQ(viewing.view->macName(), QString::fromStdString(*values->name));
  viewing.view->appear();
  EXPECT_FALSE(viewing.view->pairID());
  EXPECT_FALSE(viewing.view->savedPair());
  EXPECT_EQ(viewing.computers(), QStringList{"Attic & Co"});
  EXPECT_EQ(viewing.removal(), nullptr);

  // The host's picture shows; the pairing is stored and becomes this view's.
  ASSERT_TRUE(waitFor([&] { return viewing.view->savedPair() && viewing.view->screen()->showsVideo(); }))
      << "paired " << devices.size() << ", saved " << rig.viewer->macs().size() << ", own "
      << viewing.view->pairID().has_value() << ", state " << int(*viewing.view->display()->state())
      << ", video " << viewing.view->screen()->showsVideo();
  // The picture is up: the status has gone and the host's whole screen came.
  EXPECT_EQ(*viewing.view->display()->state(), State::connected);
  EXPECT_EQ(*viewing.view->display()->screenSize(), (MirrorContentSize{320, 240}));
  // What the window shows is the host's screen, in its colour.
  EXPECT_TRUE(waitFor([&] { return shownShare(viewing, hostColour) >= 0.95; }))
      << "share in the host's colour " << shownShare(viewing, hostColour);
  uitest::saveArtefact(uitest::grabOf(&viewing.window), QStringLiteral("viewing-link"));
  const Bytes pairID = *viewing.view->pairID();
  EXPECT_EQ(pairID, viewing.view->display()->pair()->value().id);
  EXPECT_EQ(viewing.computers(), QStringList{"Attic & Co"}) << "this computer is not among the others";
  ASSERT_NE(viewing.removal(), nullptr);
  EXPECT_EQ(viewing.removal()->text(), remoteTexts().text("viewingRemoveMac"));

  // Removal: the host is told, then the record goes, then the window.
  std::vector<std::string> order;
  rig.keychain->onDelete = [&](const std::string& account) {
    if (account == hexString(pairID)) order.push_back("forget");
  };
  const int closesBefore = viewing.closes;
  viewing.removal()->trigger();
  // The keychain deletes the record off the main thread, after the host
  // was told.
  EXPECT_EQ(*viewing.view->display()->state(), State::idle) << "the connection is down first";
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(order, std::vector<std::string>{"forget"});
  EXPECT_EQ(viewing.closes, closesBefore + 1);
  EXPECT_FALSE(rig.keychain->inner.data(hexString(pairID)));
  viewing.view->disappear();
}

TEST_F(ViewingViewLiveTest, TheSavedComputerIsReachedByThePairAndABusyOneIsNotUnreached) {
  ViewerRig rig;
  TestPairListener listener;
  const std::optional<MirrorDevicePair> saved = pairThroughTheLink(rig, xvfb_->display(), listener);
  ASSERT_TRUE(saved);

  // Opened again: the host hands the proven connection to a session of its
  // own; the picture comes, the computer is the last one and was reached.
  {
    LiveHost host(xvfb_->display());
    listener.answer(TestPairListener::Answer::handOver, host.session);
    ViewingWindow viewing(rig, *saved);
    viewing.view->appear();
    ASSERT_TRUE(waitFor([&] { return viewing.view->screen()->showsVideo(); }))
        << "state " << int(*viewing.view->display()->state());
    EXPECT_EQ(viewing.reached, (std::vector<std::pair<Bytes, bool>>{{saved->id, true}}));
    EXPECT_EQ(rig.viewer->store()->lastID(), saved->id);
    EXPECT_TRUE(waitFor([&] { return shownShare(viewing, hostColour) >= 0.95; }))
        << "share in the host's colour " << shownShare(viewing, hostColour);
    uitest::saveArtefact(uitest::grabOf(&viewing.window), QStringLiteral("viewing-pair"));
    viewing.view->disappear();
  }

  // The host proves the pair but has no seat: the busy status, and no
  // report that the computer could not be reached.
  listener.answer(TestPairListener::Answer::busy);
  ViewingWindow viewing(rig, *saved);
  std::vector<bool> busyWhenFailed;
  const auto watch = viewing.view->display()->state().subscribe([&] {
    if (*viewing.view->display()->state() == State::failed)
      busyWhenFailed.push_back(*viewing.view->display()->isMacBusy());
  });
  viewing.view->appear();
  ASSERT_TRUE(waitFor([&] { return *viewing.view->display()->state() == State::failed; }));
  EXPECT_EQ(busyWhenFailed, std::vector<bool>{true}) << "busy is known when the attempt fails";
  EXPECT_TRUE(viewing.reached.empty());
  EXPECT_EQ(viewing.view->screen()->statusView()->content().titleKey, "viewingBusyTitle");
  uitest::saveArtefact(uitest::grabOf(&viewing.window), QStringLiteral("viewing-busy"));
  viewing.view->disappear();
}

class ViewingViewTest : public ::testing::Test {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }
};

TEST_F(ViewingViewTest, ASavedComputerIsItsOwnBeforeConnectingAndReportsWhatItReached) {
  ViewerRig rig;
  // The dials' time limits run out when the test says so.
  loopback::ManualDialSchedule dials;
  rig.display.sessionSettings.dial.schedule = dials.schedule();
  const auto timeLimit = rig.display.sessionSettings.routeTimeout;
  const MirrorDevicePair studio = unreachablePair(0x40, "Studio");
  const MirrorDevicePair attic = unreachablePair(0x60, "Attic");
  ASSERT_TRUE(rig.save(studio));
  ASSERT_TRUE(rig.save(attic));
  rig.viewer->store()->setQuality(MirrorQuality::sharp, studio.id);
  // An attempt the test begins itself reaches no host: its session is a
  // fake that reports what the test says.
  bool fakeSessions = false;
  std::shared_ptr<displaytest::FakeAttemptSession> fake;
  rig.display.makeSession =
      [&](MirrorViewerSession::Parameters session) -> std::shared_ptr<MirrorAttemptSession> {
    if (!fakeSessions) return MirrorViewerSession::create(std::move(session));
    fake = std::make_shared<displaytest::FakeAttemptSession>(std::move(session), nullptr);
    return fake;
  };
  ViewingWindow viewing(rig, studio);
  EXPECT_EQ(viewing.view->macName(), "Studio");

  std::optional<bool> ownedWhenDialling;
  const auto watch = viewing.view->display()->state().subscribe([&] {
    if (!ownedWhenDialling) ownedWhenDialling = viewing.view->pairID().has_value();
  });
  viewing.view->appear();
  EXPECT_EQ(ownedWhenDialling, true);
  EXPECT_EQ(viewing.view->pairID(), studio.id);
  EXPECT_EQ(*viewing.view->display()->quality(), MirrorQuality::sharp) << "the store's quality";

  // Nothing answers at its address: once the dial's time is up, a plain
  // failure to reach it.
  ASSERT_TRUE(dials.waitFor(timeLimit));
  EXPECT_EQ(*viewing.view->display()->state(), State::connecting);
  EXPECT_EQ(dials.fire(timeLimit), 1);
  ASSERT_TRUE(waitFor([&] { return *viewing.view->display()->state() == State::failed; }));
  EXPECT_EQ(viewing.reached, (std::vector<std::pair<Bytes, bool>>{{studio.id, false}}));

  // The other saved computers, and the removal of this one.
  EXPECT_EQ(viewing.computers(), QStringList{"Attic"});
  ASSERT_NE(viewing.removal(), nullptr);
  viewing.computer("Attic")->trigger();
  ASSERT_EQ(viewing.switchedTo.size(), 1u);
  EXPECT_EQ(viewing.switchedTo.front(), attic);

  // Each time the picture starts to show: remembered as the last, reached.
  viewing.reached.clear();
  fakeSessions = true;
  viewing.view->display()->connect(MirrorSessionValues{}, std::nullopt, *viewing.view->display()->quality());
  fakeSessions = false;
  ASSERT_NE(fake, nullptr);
  fake->report().onConnected(true);
  fake->report().onContentSize(320, 240);
  fake->pictureShown();
  ASSERT_TRUE(waitFor([&] { return *viewing.view->display()->state() == State::connected; }));
  EXPECT_EQ(viewing.reached, (std::vector<std::pair<Bytes, bool>>{{studio.id, true}}));
  EXPECT_EQ(rig.viewer->store()->lastID(), studio.id);

  // Forgotten elsewhere: no removal offered, no more reports; a new start
  // still dials the target's own record.
  rig.viewer->store()->forget(studio.id);
  ASSERT_TRUE(rig.settle());
  EXPECT_EQ(viewing.removal(), nullptr);
  EXPECT_FALSE(viewing.view->isSavedMac());
  viewing.view->disappear();
  viewing.reached.clear();
  viewing.view->appear();
  EXPECT_EQ(*viewing.view->display()->state(), State::connecting);
  ASSERT_TRUE(dials.waitFor(timeLimit, 2));
  EXPECT_EQ(dials.fire(timeLimit), 1);
  ASSERT_TRUE(waitFor([&] { return *viewing.view->display()->state() == State::failed; }));
  EXPECT_TRUE(viewing.reached.empty());
  viewing.view->disappear();
}

TEST_F(ViewingViewTest, ALinkWithoutANameBeforePairing) {
  ViewerRig rig;
  ASSERT_TRUE(rig.save(unreachablePair(0x40, "Studio")));
  ASSERT_TRUE(rig.save(unreachablePair(0x60, "Attic")));
  MirrorSessionValues values = MirrorSessionValues::make(1, {"127.0.0.1"}, std::nullopt);
  ViewingWindow viewing(rig, values);
  EXPECT_EQ(viewing.view->macName(), "Computer");
  viewing.view->appear();
  EXPECT_EQ(*viewing.view->display()->state(), State::connecting);
  EXPECT_FALSE(viewing.view->pairID());
  EXPECT_EQ(viewing.computers(), (QStringList{"Attic", "Studio"}));
  EXPECT_EQ(viewing.removal(), nullptr);
  // Without a saved pair there is nothing to remove.
  viewing.view->removeMac();
  EXPECT_EQ(viewing.closes, 0);
  EXPECT_EQ(*viewing.view->display()->state(), State::connecting);
  viewing.view->disappear();
  EXPECT_EQ(*viewing.view->display()->state(), State::idle);
}

}  // namespace
}  // namespace velmoria
