// The guide window on a private X server: a tool window kept above the
// others, by the control it was asked from, drawn in the kit's colours,
// saying what is missing in this session.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPermissions/PermissionGuide.h"
#include "VelmoriaPermissions/PermissionGuideWindow.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using Pane = PermissionGuide::Pane;

// Null when Qt runs on another platform than X11. The connection belongs to Qt, so the helpers
// below borrow it and do not close it.
xcb_connection_t* xConnection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Asks the server for the number behind a name. The 0 (only_if_exists) makes the server create an
// atom it does not know yet, so XCB_ATOM_NONE is left for a request that failed. The caller owns
// the reply and releases it with free(), which accepts null.
xcb_atom_t atom(const char* name) {
  xcb_connection_t* connection = xConnection();
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return value;
}

// The atoms in a window's ATOM-list property, as the X server holds it.
std::vector<xcb_atom_t> atomsOf(QWidget* window, const char* property) {
  xcb_connection_t* connection = xConnection();
  // The 0 and 32 are an offset and a length in four-byte units, so at most 32 atoms are read. The
  // first 0 leaves the property in place.
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()),
                                              atom(property), XCB_ATOM_ATOM, 0, 32),
                             nullptr);
  std::vector<xcb_atom_t> atoms;
  if (reply != nullptr) {
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four, so 8 bytes give 2 atoms. A property that is
    // not set has length 0 and gives an empty list. The values lie inside the reply, so they are
    // copied before it is freed.
    atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  free(reply);
  return atoms;
}

bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t wanted) {
  return std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
}

class PermissionGuideWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }

  // The pane callback answers false whatever the pane, and the other callback does nothing. The
  // overrides let a test choose the session or force a lack without touching the environment.
  std::shared_ptr<PermissionGuide> makeGuide(platform::PermissionOverrides overrides = {}) {
    return PermissionGuide::create([](Pane) { return false; }, {}, [] {}, {timers_, overrides});
  }

  // Shows the guide on `pane` by `source` and waits for the X server.
  PermissionGuideWindow* show(PermissionGuide& guide, Pane pane, std::optional<QRect> source) {
    guide.guide(pane, source);
    PermissionGuideWindow* window = guide.window();
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void. A null window is
    // therefore returned, and a test that goes on to use the pointer has to assert on it first.
    EXPECT_NE(window, nullptr);
    if (window != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    uitest::syncWithServer();
    return window;
  }

  // Manual timers run nothing until advance() is called, and no test here calls it, so work
  // scheduled on them cannot change the window in the middle of a test.
  std::shared_ptr<platform::ManualMainTimers> timers_ = std::make_shared<platform::ManualMainTimers>();
};

TEST_F(PermissionGuideWindowTest, IsAToolWindowAboveTheOthersByTheControlItCameFrom) {
  auto guide = makeGuide();
  const QRect button(300, 200, 28, 28);
  PermissionGuideWindow* window = show(*guide, Pane::screenRecording, button);
  ASSERT_NE(window, nullptr);

  // The window hangs below the button with their left edges in line: x stays 300, and y is the
  // button's top 200 plus its height 28 plus the gap.
  EXPECT_EQ(window->pos(), QPoint(300, 200 + 28 + PermissionGuideWindow::gap));
  EXPECT_EQ(window->width(), PermissionGuideWindow::windowWidth);
  // Type and state are read back from the server, because the flags set on the Qt side would not
  // prove that they arrived there.
  const std::vector<xcb_atom_t> types = atomsOf(window, "_NET_WM_WINDOW_TYPE");
  EXPECT_TRUE(contains(types, atom("_NET_WM_WINDOW_TYPE_UTILITY"))) << "a tool window";
  EXPECT_TRUE(contains(atomsOf(window, "_NET_WM_STATE"), atom("_NET_WM_STATE_ABOVE"))) << "kept above";

  const QImage image = uitest::grabOf(window);
  uitest::saveArtefact(image, QStringLiteral("permission-guide-screen-recording"));
  const QColor canvas = ui::Vel::Palette::canvas.resolve(window);
  // Both samples lie two pixels in from a corner, one at the top left and one at the bottom right,
  // where no text or control should cover the background.
  EXPECT_TRUE(uitest::near(image.pixelColor(2, 2), canvas)) << image.pixelColor(2, 2).name().toStdString();
  EXPECT_TRUE(uitest::near(image.pixelColor(image.width() - 3, image.height() - 3), canvas));
  // The title is drawn in ink: some of its pixels are nearly that dark.
  const QRect title(window->titleLabel()->mapTo(window, QPoint(0, 0)), window->titleLabel()->size());
  const QColor ink = ui::Vel::Palette::ink.resolve(window);
  int inky = 0;
  // QRect's bottom() and right() are the last row and column inside it, hence <=. Each matching
  // pixel adds 1 to the count, as the bool converts to int.
  for (int y = title.top(); y <= title.bottom(); ++y)
    for (int x = title.left(); x <= title.right(); ++x) inky += uitest::near(image.pixelColor(x, y), ink, 40);
  // A threshold above a handful, so that a few stray dark pixels do not pass for a title.
  EXPECT_GT(inky, 20);
  EXPECT_EQ(window->titleLabel()->text(), QStringLiteral("Screen Recording"));
  EXPECT_TRUE(window->noteLabel()->isVisible());
  EXPECT_TRUE(window->noteLabel()->text().contains(QStringLiteral("closes by itself")));
}

TEST_F(PermissionGuideWindowTest, OpeningOnTheOtherPaneReplacesWhatItSaid) {
  auto guide = makeGuide();
  PermissionGuideWindow* window = show(*guide, Pane::screenRecording, QRect(100, 100, 28, 28));
  ASSERT_NE(window, nullptr);
  // Copied before the second request, which rewrites the same label.
  const QString before = window->explanationLabel()->text();
  show(*guide, Pane::accessibility, std::nullopt);
  // The guide keeps one window and refills it, which is why `window` can still be used for the
  // checks that follow.
  EXPECT_EQ(guide->window(), window);
  EXPECT_EQ(window->titleLabel()->text(), QStringLiteral("Remote Control"));
  EXPECT_NE(window->explanationLabel()->text(), before);
  EXPECT_TRUE(window->explanationLabel()->text().contains(QStringLiteral("XTEST")));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // Only the horizontal centre is compared; the test leaves the vertical position open.
  EXPECT_EQ(window->frameGeometry().center().x(), available.center().x()) << "no source: centred";

  guide->finish();
  uitest::syncWithServer();
  // The pointer is read after finish(), so this relies on the window being hidden and not deleted.
  EXPECT_FALSE(window->isVisible());
}

TEST_F(PermissionGuideWindowTest, InAWaylandSessionItExplainsTheDesktopsQuestion) {
  // The override makes the guide take the session for Wayland although the test itself runs on an
  // X server, so the wording can be checked without a Wayland desktop.
  auto guide = makeGuide(platform::PermissionOverrides::parse({.sessionType = "wayland"}));
  PermissionGuideWindow* window = show(*guide, Pane::screenRecording, std::nullopt);
  ASSERT_NE(window, nullptr);
  const QString screen = window->explanationLabel()->text();
  EXPECT_TRUE(screen.contains(QStringLiteral("the desktop asks"))) << screen.toStdString();
  EXPECT_TRUE(screen.contains(QStringLiteral("off and on again"))) << "how to be asked again";
  // Advice meant for an X11 session must not leak into this text.
  EXPECT_FALSE(screen.contains(QStringLiteral("X11")));
  EXPECT_TRUE(window->noteLabel()->isVisible()) << "the window closes once the desktop shares";
  uitest::saveArtefact(uitest::grabOf(window), QStringLiteral("permission-guide-wayland"));

  // Control comes with the same question, and some desktops never offer it.
  show(*guide, Pane::accessibility, std::nullopt);
  const QString control = window->explanationLabel()->text();
  EXPECT_TRUE(control.contains(QStringLiteral("remote desktop permission"))) << control.toStdString();
  EXPECT_TRUE(control.contains(QStringLiteral("can only watch")));
  EXPECT_TRUE(window->noteLabel()->isVisible());
}

TEST_F(PermissionGuideWindowTest, ATestSettingThatForcesTheLackIsNamed) {
  // Only the accessibility pane is forced to be missing, so the test asks for that pane.
  auto guide = makeGuide(platform::PermissionOverrides::parse({.forceMissing = "accessibility"}));
  PermissionGuideWindow* window = show(*guide, Pane::accessibility, std::nullopt);
  ASSERT_NE(window, nullptr);
  // Compared whole: the note has to name the exact variable, so that whoever set it knows what to
  // unset.
  EXPECT_EQ(window->noteLabel()->text(),
            QStringLiteral("Reported as missing because VELMORIA_FORCE_MISSING_PERMISSIONS is set."));
}

TEST_F(PermissionGuideWindowTest, ItsCloseButtonHidesItAndTheGuideGoesOn) {
  auto guide = makeGuide();
  PermissionGuideWindow* window = show(*guide, Pane::screenRecording, QRect(200, 200, 28, 28));
  ASSERT_NE(window, nullptr);
  // findChild returns the first match among all descendants, so this depends on the close button
  // being the first RowActionButton found in the window.
  auto* close = window->findChild<ui::RowActionButton*>();
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  uitest::syncWithServer();
  EXPECT_FALSE(window->isVisible());
  // Hiding the window is not finish(): the guide still has its pane and keeps watching, so closing
  // the window does not abandon the request.
  EXPECT_EQ(guide->guiding(), Pane::screenRecording) << "the window reports nothing back";
  EXPECT_TRUE(guide->isWatching());
}

}  // namespace
}  // namespace velmoria
