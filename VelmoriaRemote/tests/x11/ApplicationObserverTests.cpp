// Observing the application on a private X server: it becomes active when
// one of its windows takes the focus after none had it, and ends when it
// quits.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "VelmoriaRemote/ApplicationObserver.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

// Gives the X input focus to `window`, as a window manager does when the
// user clicks into it. Without a window manager on this server, the time of
// the request must be "now", or the server ignores it after a later focus
// change.
void setFocus(xcb_window_t window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  xcb_flush(connection);
}

xcb_window_t rootWindow() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
}

void activate(QWidget* window) {
  setFocus(static_cast<xcb_window_t>(window->winId()));
  QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::applicationState(), Qt::ApplicationActive, 10000);
}

// As switching to another application: none of ours has the focus then.
void deactivate() {
  setFocus(rootWindow());
  QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::applicationState() != Qt::ApplicationActive, 10000);
}

TEST(ApplicationObserverTest, BecameActiveComesEachTimeTheApplicationTakesTheFocusBack) {
  VELMORIA_REQUIRE_X();
  auto window = std::make_unique<QWidget>();
  window->resize(200, 100);
  uitest::showAndWait(window.get());
  activate(window.get());
  deactivate();

  int activations = 0;
  ApplicationObserver observer = ApplicationObserver::becameActive([&] { ++activations; });
  activate(window.get());
  EXPECT_EQ(activations, 1);
  deactivate();
  EXPECT_EQ(activations, 1) << "losing the focus is not becoming active";
  activate(window.get());
  EXPECT_EQ(activations, 2);

  observer.cancel();
  deactivate();
  activate(window.get());
  EXPECT_EQ(activations, 2) << "a cancelled observation hears nothing";
}

// Runs last in this program: it ends the event loop once.
TEST(ApplicationObserverTest, WillTerminateComesWhenTheApplicationQuits) {
  VELMORIA_REQUIRE_X();
  int ends = 0;
  ApplicationObserver observer = ApplicationObserver::willTerminate([&] { ++ends; });
  ApplicationObserver moved = std::move(observer);
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace velmoria
