// The viewer as a person uses it, against a real host session: the host on
// one private X server, the viewer's window on the test application's own,
// connected over loopback TLS by the invitation's values. The window shows
// the host's screen; typing and clicking in it with xdotool (as a keyboard
// and a mouse would) arrive in a window on the host's screen.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <sstream>

#include "VelmoriaMirrorViewer/Qt/MirrorDisplayView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/tests/live/support/HostDesk.h"
#include "VelmoriaMirrorViewer/Qt/tests/live/support/LiveViewer.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using livetest::HostDesk;
using livetest::LiveHost;
using livetest::LiveViewer;

class MirrorViewerLiveHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    std::string whyNot;
    desk_ = HostDesk::start(640, 480, {}, &whyNot);
    if (!desk_) GTEST_SKIP() << "no X server for the host: " << whyNot;
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    // Quarters of different colours and a small block off the middle, so
    // that a picture scaled or placed wrongly does not match.
    desk_->fill({0, 0, 640, 480}, {40, 40, 40});
    desk_->fill({0, 0, 320, 240}, {220, 40, 40});
    desk_->fill({320, 0, 320, 240}, {40, 180, 60});
    desk_->fill({0, 240, 320, 240}, {40, 60, 220});
    desk_->fill({400, 300, 120, 90}, {230, 210, 40});
  }

  static std::string describe(const std::vector<HostDesk::Click>& clicks) {
    std::ostringstream text;
    for (const auto& click : clicks)
      text << (click.down ? "+" : "-") << click.button << "@" << click.x << "," << click.y << " ";
    return text.str();
  }

  std::unique_ptr<HostDesk> desk_;
};

TEST_F(MirrorViewerLiveHostTest, ShowsTheHostsScreenAndCarriesTypingAndClicksToIt) {
  LiveViewer viewer;
  LiveHost host(desk_->display());
  const auto values = host.start();
  ASSERT_TRUE(values);

  // A window at three quarters of the host's size: the picture is scaled.
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new MirrorDisplayView(viewer.display));
  window->resize(480, 360);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  viewer.display->connect(*values, std::nullopt, MirrorQuality::standard);
  ASSERT_TRUE(viewer.waitForPicture());
  ASSERT_TRUE(LiveViewer::waitFor([&] { return *viewer.display->role() == MirrorDisplay::Role::control; }));
  EXPECT_EQ(viewer.contentRect(), QRect(0, 0, 480, 360));

  // The picture is the host's screen, within what the codec changes.
  const QImage hostScreen = desk_->grab({{0, 0}, desk_->size()});
  QImage shown;
  double match = 0;
  const bool same = LiveViewer::waitFor([&] {
    shown = viewer.grab();
    match = livetest::pictureMatch(shown, viewer.contentRect(), hostScreen);
    return match >= 0.97;
  });
  EXPECT_TRUE(same) << "share of matching points: " << match;
  if (!same) {
    livetest::keepArtefact(shown, QStringLiteral("live-viewer-window"));
    livetest::keepArtefact(hostScreen, QStringLiteral("live-viewer-host-screen"));
  }

  // Typing in the window: the characters, shifted ones too, reach the
  // host's focused window, and no key stays held there.
  ASSERT_TRUE(viewer.input->hasFocus());
  ASSERT_EQ(std::system("xdotool type --delay 40 'Velmoria 17'"), 0);
  const bool typed = LiveViewer::waitFor([&] {
    desk_->poll();
    return desk_->typedText() == "Velmoria 17";
  });
  EXPECT_TRUE(typed) << "the host got \"" << desk_->typedText() << "\"";
  ASSERT_TRUE(LiveViewer::waitFor([&] {
    desk_->poll();
    std::map<std::uint8_t, int> held;
    for (const auto& key : desk_->keys()) held[key.keycode] += key.down ? 1 : -1;
    for (const auto& [keycode, count] : held)
      if (count != 0) return false;
    return true;
  })) << "a key stayed down on the host";

  // A click at a quarter across and three quarters down the picture lands
  // there on the host's screen.
  const QRect content = viewer.contentRect();
  const QPoint target = viewer.input->mapToGlobal(
      QPoint(content.x() + content.width() / 4, content.y() + content.height() * 3 / 4));
  ASSERT_EQ(std::system(("xdotool mousemove --sync " + std::to_string(target.x()) + " " +
                         std::to_string(target.y()) + " click 1")
                            .c_str()),
            0);
  const bool clicked = LiveViewer::waitFor([&] {
    desk_->poll();
    return desk_->clicks().size() >= 2;
  });
  ASSERT_TRUE(clicked) << describe(desk_->clicks());
  const auto& press = desk_->clicks()[0];
  const auto& release = desk_->clicks()[1];
  EXPECT_TRUE(press.down && press.button == 1 && !release.down && release.button == 1)
      << describe(desk_->clicks());
  EXPECT_NEAR(press.x, 160, 3) << describe(desk_->clicks());
  EXPECT_NEAR(press.y, 360, 3) << describe(desk_->clicks());

  if (HasFailure()) livetest::keepArtefact(viewer.grab(), QStringLiteral("live-viewer-failed"));
  window.reset();
}

}  // namespace
}  // namespace velmoria
