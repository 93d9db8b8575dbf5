// The viewer screen as a person uses it, against real host sessions: the
// host on a private X server with two monitors side by side, the screen in a
// window of the test application on its own X server, connected over
// loopback TLS by an invitation that pairs. From the toolbar: another
// monitor, another quality, a named shortcut that reaches the host, and the
// clipboard sheet sending text to the host's clipboard and fetching an image
// from it. Every connection by the pair goes to a fresh host session, as the
// host's pair listener hands it over. Window pictures of each step are kept
// in the artefacts folder.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheet.h"
#include "VelmoriaMirrorScreen/Menus/DisplayRowTitle.h"
#include "VelmoriaMirrorScreen/Menus/QualityMenu.h"
#include "VelmoriaMirrorScreen/Menus/ShortcutItems.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorScreen/Status/StatusView.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaMirrorViewer/Qt/MirrorDisplayView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/tests/live/support/HostDesk.h"
#include "VelmoriaMirrorViewer/Qt/tests/live/support/LiveViewer.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using livetest::HostDesk;
using livetest::LiveHost;
using livetest::LiveViewer;
using livetest::TestPairListener;
using screen::MirrorScreen;
using screen::screenText;

const Bytes hostMac(16, 0x5A);

// What a shell command line printed, or none when it failed.
std::optional<std::string> outputOf(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[256];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  if (pclose(pipe) != 0) return std::nullopt;
  return output;
}

// Opens `menu` as a popup and clicks `action` in it, as a pointer would.
void clickInMenu(QMenu* menu, QAction* action, const QPoint& where) {
  menu->popup(where);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const QRect row = menu->actionGeometry(action);
  ASSERT_FALSE(row.isEmpty());
  QTest::mouseMove(menu, row.center());
  QTest::mouseClick(menu, Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
}

QAction* actionStarting(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->text().startsWith(text)) return action;
  return nullptr;
}

class MirrorScreenLiveHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    std::string whyNot;
    desk_ = HostDesk::start(640, 480, {"LEFT 320/80x480/120+0+0 screen", "RIGHT 320/80x480/120+320+0 none"},
                            &whyNot);
    if (!desk_) GTEST_SKIP() << "no X server for the host: " << whyNot;
    // Red on the left, blue on the right, each with a block of its own.
    desk_->fill({0, 0, 320, 480}, {220, 40, 40});
    desk_->fill({40, 300, 120, 90}, {40, 180, 60});
    desk_->fill({320, 0, 320, 480}, {40, 60, 220});
    desk_->fill({480, 80, 100, 70}, {230, 210, 40});
  }

  // The next connection by the pair goes to a fresh host session.
  void nextHost() {
    hosts_.push_back(std::make_unique<LiveHost>(desk_->display()));
    listener_.answer(TestPairListener::Answer::handOver, hosts_.back()->session);
  }

  // The host's screen under the display the viewer shows now.
  QImage hostPicture(const LiveViewer& viewer) const {
    const auto& list = *viewer.display->displays().get();
    const auto choice = viewer.display->activeChoice();
    for (const MirrorRemoteDisplay& row : list.displays) {
      if (choice == MirrorDisplayChoice::display(row.id)) {
        return desk_->grab(QRect(row.x, row.y, static_cast<int>(row.width), static_cast<int>(row.height)));
      }
    }
    return desk_->grab({{0, 0}, desk_->size()});
  }

  // Waits until the window shows the host's picture; keeps the window's
  // picture as `step`.
  void expectHostPicture(LiveViewer& viewer, QWidget* window, const QString& step) {
    ASSERT_TRUE(viewer.waitForPicture());
    ASSERT_TRUE(LiveViewer::waitFor([&] { return viewer.display->displays()->has_value(); }));
    const QImage host = hostPicture(viewer);
    double match = 0;
    const bool same = LiveViewer::waitFor([&] {
      match = livetest::pictureMatch(viewer.grab(), viewer.contentRect(), host);
      return match >= 0.97;
    });
    EXPECT_TRUE(same) << step.toStdString() << ": share of matching points " << match;
    livetest::keepArtefact(window->grab().toImage(), QStringLiteral("live-screen-") + step);
    if (!same) livetest::keepArtefact(host, QStringLiteral("live-screen-") + step + QStringLiteral("-host"));
  }

  std::unique_ptr<HostDesk> desk_;
  TestPairListener listener_;
  std::vector<std::unique_ptr<LiveHost>> hosts_;
};

TEST_F(MirrorScreenLiveHostTest, SwitchesMonitorAndQualitySendsAShortcutAndExchangesTheClipboard) {
  LiveViewer viewer;
  MirrorDisplay& display = *viewer.display;
  const std::uint32_t right = platform::captureDisplayIdentifier("RIGHT");

  // The first host pairs by the invitation and tells where its pair
  // listener is.
  hosts_.push_back(
      std::make_unique<LiveHost>(desk_->display(), std::nullopt, MirrorHostSession::Pairing{hostMac, 60s}));
  hosts_.back()->storePairsWith(listener_);
  const auto values = hosts_.back()->start();
  ASSERT_TRUE(values);

  int connecteds = 0;
  MirrorScreen::Inputs inputs;
  inputs.display = viewer.display;
  inputs.macName = QStringLiteral("Studio");
  inputs.start = [&] { display.connect(*values, MirrorDeviceKind::mac, MirrorQuality::standard); };
  inputs.connected = [&] { ++connecteds; };
  inputs.close = [] {};
  auto window = std::make_unique<QMainWindow>();
  auto* screen = new MirrorScreen(std::move(inputs), new MirrorDisplayView(viewer.display));
  window->setCentralWidget(screen);
  window->addToolBar(screen->toolbar());
  window->resize(560, 620);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  screen->appear();

  // Connected and paired: the host's main monitor, and the display menu.
  const bool paired = LiveViewer::waitFor([&] { return display.pair()->has_value() && connecteds == 1; });
  ASSERT_TRUE(paired) << "state " << static_cast<int>(*display.state()) << ", paired "
                      << display.pair()->has_value() << ", connected " << connecteds << ", shows video "
                      << screen->showsVideo() << ", transport " << *display.isTransportConnected()
                      << ", input visible " << viewer.input->isVisible() << ", visible region empty "
                      << viewer.input->visibleRegion().isEmpty() << ", size " << viewer.input->width() << "x"
                      << viewer.input->height() << ", status visible " << screen->statusView()->isVisible()
                      << ", screen ready " << *display.screenReady();
  expectHostPicture(viewer, window.get(), QStringLiteral("1-connected"));
  ASSERT_TRUE(LiveViewer::waitFor([&] { return display.canSwitchDisplays(); }));
  screen::ViewerToolbar* toolbar = screen->toolbar();
  ASSERT_TRUE(LiveViewer::waitFor([&] { return toolbar->displayButton()->isVisibleTo(toolbar); }, 5s))
      << "display menu items: " << toolbar->displayMenu()->actions().size();

  // The right monitor from the display menu.
  const auto& rows = display.displays()->value().displays;
  QAction* rightRow = nullptr;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == right)
      rightRow = actionStarting(toolbar->displayMenu(), screen::displayRowTitle(rows[i], i, rows));
  }
  ASSERT_NE(rightRow, nullptr);
  EXPECT_FALSE(rightRow->isChecked());
  nextHost();
  const QPoint below = toolbar->displayButton()->mapToGlobal(QPoint(0, toolbar->displayButton()->height()));
  clickInMenu(toolbar->displayMenu(), rightRow, below);
  ASSERT_TRUE(
      LiveViewer::waitFor([&] { return display.activeChoice() == MirrorDisplayChoice::display(right); }));
  expectHostPicture(viewer, window.get(), QStringLiteral("2-right-monitor"));

  // Another quality: the computer menu's quality picker reconnects to the
  // same monitor.
  auto* quality = toolbar->navigationMenu()->findChild<screen::QualityMenu*>();
  ASSERT_NE(quality, nullptr);
  QAction* sharp = actionStarting(quality, screenText(screen::qualityTitle(MirrorQuality::sharp)));
  ASSERT_NE(sharp, nullptr);
  nextHost();
  clickInMenu(quality, sharp, below);
  ASSERT_TRUE(LiveViewer::waitFor([&] { return *display.quality() == MirrorQuality::sharp; }));
  expectHostPicture(viewer, window.get(), QStringLiteral("3-sharp"));
  EXPECT_EQ(display.activeChoice(), MirrorDisplayChoice::display(right));

  // A named shortcut reaches the host as its key strokes: Super held around
  // A (the applications and their search), then everything released.
  ASSERT_TRUE(LiveViewer::waitFor([&] { return *display.role() == MirrorDisplay::Role::control; }));
  QAction* spotlight = actionStarting(toolbar->shortcutMenu(), screenText("shortcutSpotlight"));
  ASSERT_NE(spotlight, nullptr);
  ASSERT_TRUE(spotlight->isEnabled());
  desk_->poll();
  const std::size_t before = desk_->keys().size();
  clickInMenu(toolbar->shortcutMenu(), spotlight,
              toolbar->shortcutButton()->mapToGlobal(QPoint(0, toolbar->shortcutButton()->height())));
  const auto isSuper = [](std::uint32_t keysym) {
    return keysym == 0xFFEB || keysym == 0xFFEC || keysym == 0xFFE7 || keysym == 0xFFE8;
  };
  bool aUnderSuper = false;
  const bool allReleased = LiveViewer::waitFor([&] {
    desk_->poll();
    std::map<std::uint8_t, int> held;
    int supers = 0;
    for (std::size_t i = before; i < desk_->keys().size(); ++i) {
      const HostDesk::Key& key = desk_->keys()[i];
      if (isSuper(key.keysym)) supers += key.down ? 1 : -1;
      if (key.keysym == 0x61 && key.down && supers > 0) aUnderSuper = true;
      held[key.keycode] += key.down ? 1 : -1;
    }
    for (const auto& [keycode, count] : held)
      if (count != 0) return false;
    return aUnderSuper;
  });
  EXPECT_TRUE(aUnderSuper) << desk_->keys().size() - before << " key events on the host";
  EXPECT_TRUE(allReleased);
  livetest::keepArtefact(window->grab().toImage(), QStringLiteral("live-screen-4-shortcut"));

  // The clipboard sheet sends this computer's text to the host's CLIPBOARD.
  ASSERT_TRUE(LiveViewer::waitFor([&] { return display.canUseClipboard(); }));
  const QString text = QStringLiteral("From the viewer: Grüße ✓");
  QGuiApplication::clipboard()->setText(text);
  ASSERT_TRUE(toolbar->clipboardButton()->isVisibleTo(toolbar));
  QTest::mouseClick(toolbar->clipboardButton(), Qt::LeftButton);
  ASSERT_TRUE(
      LiveViewer::waitFor([&] { return screen->clipboardSheet() && screen->clipboardSheet()->isVisible(); }));
  screen::ClipboardSheet* sheet = screen->clipboardSheet();
  ASSERT_TRUE(LiveViewer::waitFor([&] { return sheet->sendButton()->isEnabled(); }));
  QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(LiveViewer::waitFor([&] { return !sheet->transfer().busy() && sheet->transfer().notice(); }));
  livetest::keepArtefact(sheet->grab().toImage(), QStringLiteral("live-screen-5-sent"));
  const auto onHost = outputOf("DISPLAY=" + desk_->display() + " timeout 10 xclip -o -selection clipboard");
  ASSERT_TRUE(onHost);
  EXPECT_EQ(QString::fromStdString(*onHost), text);

  // An image copied on the host comes back into this computer's clipboard.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QImage copied(48, 32, QImage::Format_RGB32);
  copied.fill(QColor(30, 160, 90));
  const QString path = folder.filePath(QStringLiteral("copied.png"));
  ASSERT_TRUE(copied.save(path));
  testsupport::ChildProcess owner({"env", "DISPLAY=" + desk_->display(), "xclip", "-quiet", "-selection",
                                   "clipboard", "-t", "image/png", "-i", path.toStdString()},
                                  -1, folder.filePath(QStringLiteral("xclip.log")).toStdString());
  ASSERT_TRUE(LiveViewer::waitFor([&] {
    return desk_->run("timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q image/png") ==
           0;
  }));
  ASSERT_TRUE(sheet->fetchButton()->isEnabled());
  QTest::mouseClick(sheet->fetchButton(), Qt::LeftButton);
  ASSERT_TRUE(LiveViewer::waitFor([&] { return !sheet->transfer().busy() && sheet->transfer().notice(); }));
  EXPECT_EQ(sheet->transfer().notice(), std::optional<std::string_view>("clipboardReceived"));
  livetest::keepArtefact(sheet->grab().toImage(), QStringLiteral("live-screen-6-fetched"));
  // Another program on this computer pastes it as the host's PNG (the
  // clipboard's owner is this process, so its events run meanwhile).
  const QString pasted = folder.filePath(QStringLiteral("pasted.png"));
  testsupport::ChildProcess reader(
      {"sh", "-c",
       "timeout 10 xclip -o -selection clipboard -t image/png >'" + pasted.toStdString() + "' 2>/dev/null"});
  ASSERT_TRUE(LiveViewer::waitFor([&] { return !reader.running(); }, 15s));
  const QImage fetched(pasted);
  EXPECT_EQ(fetched.size(), QSize(48, 32));
  if (!fetched.isNull()) {
    EXPECT_TRUE(uitest::near(fetched.pixelColor(24, 16), QColor(30, 160, 90)));
  }

  sheet->dismiss();
  screen->disappear();
  window.reset();
}

}  // namespace
}  // namespace velmoria
