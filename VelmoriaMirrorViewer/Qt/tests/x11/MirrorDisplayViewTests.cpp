// A display controller's input view in a window on a private X server: the
// display view shows the controller's own input view, a role handed down
// moves the keyboard focus and the pointer's look, and the picture is
// painted aspect-fit on black, or taken in unpainted while the window is off
// screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/Qt/MirrorDisplayView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

// The main thread as Qt's event loop runs it.
class QtMainQueue final : public platform::MainQueue {
 public:
  void post(std::function<void()> work) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  }
  bool isMainThread() const override {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
  }
};

class MirrorDisplayViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    input_ = MirrorMacInputView::create();
    MirrorDisplay::Parameters parameters;
    parameters.input = input_;
    parameters.timers = std::make_shared<platform::ManualMainTimers>();
    parameters.mainQueue = std::make_shared<QtMainQueue>();
    display_ = MirrorDisplay::create(std::move(parameters));
  }

  static void showAndActivate(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    uitest::syncWithServer();
  }

  // A display view filling `window`, shown at the given size and active.
  void showDisplayViewIn(QWidget& window, int width, int height) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MirrorDisplayView(display_));
    window.resize(width, height);
    showAndActivate(&window);
  }

  std::shared_ptr<MirrorMacInputView> input_;
  std::shared_ptr<MirrorDisplay> display_;
};

TEST_F(MirrorDisplayViewTest, EveryDisplayViewShowsTheControllersOwnInputViewAndHandsItBack) {
  auto first = std::make_unique<QWidget>();
  auto* firstView = new MirrorDisplayView(display_, first.get());
  EXPECT_EQ(firstView->input(), input_.get());

  auto second = std::make_unique<QWidget>();
  auto* secondView = new MirrorDisplayView(display_, second.get());
  EXPECT_EQ(secondView->input(), input_.get());
  EXPECT_EQ(firstView->input(), nullptr) << "the newest display view took it";

  // Closing the windows leaves the controller's view alive, for the next.
  second.reset();
  first.reset();
  EXPECT_EQ(input_->parentWidget(), nullptr);
  EXPECT_EQ(display_->input().get(), input_.get());
  auto third = std::make_unique<QWidget>();
  EXPECT_EQ((new MirrorDisplayView(display_, third.get()))->input(), input_.get());
}

TEST_F(MirrorDisplayViewTest, TheControlRoleTakesTheFocusAndHidesThePointerOverThePictureOnly) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  layout->addWidget(field);
  auto* view = new MirrorDisplayView(display_);
  layout->addWidget(view, 1);
  window.resize(640, 520);
  showAndActivate(&window);
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());

  input_->setContentSize({1920, 1080});
  input_->setRole(MirrorDisplayRole::control);
  EXPECT_TRUE(input_->hasFocus());
  const QRectF picture = input_->contentRect();
  QCursor::setPos(input_->mapToGlobal(picture.center().toPoint()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return input_->cursor().shape() == Qt::BlankCursor; }));

  // Over the black band the local pointer shows.
  QCursor::setPos(input_->mapToGlobal(QPoint(5, 2)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return input_->cursor().shape() == Qt::ArrowCursor; }));

  // The same role again does nothing: the focus stays where the user put it.
  field->setFocus();
  input_->setRole(MirrorDisplayRole::control);
  EXPECT_TRUE(field->hasFocus());

  // Watching: the pointer shows over the picture too.
  QCursor::setPos(input_->mapToGlobal(picture.center().toPoint()));
  input_->setRole(MirrorDisplayRole::view);
  EXPECT_EQ(input_->cursor().shape(), Qt::ArrowCursor);
}

// A flat BT.601 limited-range picture.
platform::DecodedPicture flatPicture(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  struct Planes {
    Bytes y, u, v;
  };
  auto planes = std::make_shared<Planes>();
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  planes->y.assign(static_cast<std::size_t>(width) * height, y);
  planes->u.assign(static_cast<std::size_t>(chromaWidth) * chromaHeight, u);
  planes->v.assign(static_cast<std::size_t>(chromaWidth) * chromaHeight, v);
  platform::DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.planes = {planes->y.data(), planes->u.data(), planes->v.data()};
  picture.strides = {width, chromaWidth, chromaWidth};
  picture.storage = planes;
  return picture;
}

TEST_F(MirrorDisplayViewTest, ThePictureIsPaintedAspectFitOnBlackAndThenReady) {
  QWidget window;
  showDisplayViewIn(window, 400, 400);

  const auto layer = input_->makeLayer();
  input_->host(layer);
  layer->enqueueImmediately(flatPicture(320, 180, 81, 90, 240));  // red, 16:9
  ASSERT_TRUE(QTest::qWaitFor([&] { return layer->readiness().isReady(); }));

  const QImage shown = uitest::grabOf(input_.get());
  // 400 x 225 in the middle, 87.5 points of black above and below.
  EXPECT_TRUE(uitest::near(shown.pixelColor(200, 200), QColor(255, 0, 0), 8));
  EXPECT_TRUE(uitest::near(shown.pixelColor(200, 95), QColor(255, 0, 0), 8));
  EXPECT_TRUE(uitest::near(shown.pixelColor(200, 80), Qt::black));
  EXPECT_TRUE(uitest::near(shown.pixelColor(200, 320), Qt::black));
  if (::testing::Test::HasFailure()) uitest::saveArtefact(shown, QStringLiteral("display-view-picture"));

  // Another layer replaces it; none leaves black.
  input_->host(nullptr);
  EXPECT_TRUE(uitest::near(uitest::grabOf(input_.get()).pixelColor(200, 200), Qt::black));
}

// A display switch keeps the hosted layer on screen and hosts the next one
// only once it is ready; the view never paints a layer it does not host, so
// the next one has to get ready all the same.
TEST_F(MirrorDisplayViewTest, ALayerPreparedBehindTheHostedOneGetsReadyBeforeItIsShown) {
  QWidget window;
  showDisplayViewIn(window, 320, 180);

  const auto shown = input_->makeLayer();
  input_->host(shown);
  shown->enqueueImmediately(flatPicture(320, 180, 81, 90, 240));  // red
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown->readiness().isReady(); }));

  const auto next = input_->makeLayer();
  std::vector<bool> reports;
  next->readiness().setObserver([&](bool ready) { reports.push_back(ready); });
  next->enqueueImmediately(flatPicture(320, 180, 41, 240, 110));  // blue
  EXPECT_TRUE(QTest::qWaitFor([&] { return next->readiness().isReady(); }))
      << "a layer that is not hosted never got ready";
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_TRUE(uitest::near(uitest::grabOf(input_.get()).pixelColor(160, 90), QColor(255, 0, 0), 8))
      << "the hosted layer stays on screen meanwhile";

  // Hosted, it shows the picture it took in, with no newer one coming.
  input_->host(next);
  const QImage after = uitest::grabOf(input_.get());
  EXPECT_TRUE(uitest::near(after.pixelColor(160, 90), QColor(0, 0, 255), 8));
  if (::testing::Test::HasFailure()) uitest::saveArtefact(after, QStringLiteral("display-view-prepared"));
  next->readiness().setObserver({});
}

// A window manager on the test's X server for as long as the object lives:
// without one, nothing minimises a window (X leaves that to the manager).
class WindowManagerForTest {
 public:
  // False, with the reason, when none could be started.
  bool start(std::string* whyNot) {
    if (!testsupport::onPath("openbox")) {
      *whyNot = "openbox is not installed";
      return false;
    }
    process_ =
        std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
    return true;
  }

 private:
  std::unique_ptr<testsupport::ChildProcess> process_;
};

bool runXdotool(const std::string& command, const QWidget& window) {
  const std::string line =
      "xdotool " + command + " --sync " + std::to_string(window.winId()) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// A window that is not painted (unmapped, minimised, on another workspace)
// takes its pictures in all the same: the picture counts as shown, and the
// display controller's wait for the screen ends. Shown again, the window
// paints the newest picture.
TEST_F(MirrorDisplayViewTest, APictureReachingAWindowOffScreenCountsAsShownAndShowsWhenItIsBack) {
  struct Case {
    const char* name;
    bool needsWindowManager;
    // Takes the window off screen; `enqueue` hands the picture over, before
    // or after.
    std::function<void(QWidget& window, const std::function<void()>& enqueue)> away;
    std::function<void(QWidget& window)> back;
  };
  const auto offScreen = [](QWidget& window) {
    return QTest::qWaitFor([&] { return !window.windowHandle()->isExposed(); }, 10000);
  };
  const std::vector<Case> cases = {
      {"unmapped", false,
       [&](QWidget& window, const std::function<void()>& enqueue) {
         ASSERT_TRUE(runXdotool("windowunmap", window));
         ASSERT_TRUE(offScreen(window));
         enqueue();
       },
       [](QWidget& window) { ASSERT_TRUE(runXdotool("windowmap", window)); }},
      // The report of the picture is still on its way when the window goes.
      {"unmapped as the picture arrives", false,
       [&](QWidget& window, const std::function<void()>& enqueue) {
         enqueue();
         ASSERT_TRUE(runXdotool("windowunmap", window));
         ASSERT_TRUE(offScreen(window));
       },
       [](QWidget& window) { ASSERT_TRUE(runXdotool("windowmap", window)); }},
      {"minimised", true,
       [&](QWidget& window, const std::function<void()>& enqueue) {
         // Asked again until the manager, which may still be starting, has
         // taken the window and iconified it.
         ASSERT_TRUE(QTest::qWaitFor(
             [&] {
               window.showMinimized();
               return QTest::qWaitFor([&] { return !window.windowHandle()->isExposed(); }, 500);
             },
             15000))
             << "the window manager did not minimise the window";
         enqueue();
       },
       [](QWidget& window) { window.showNormal(); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowManagerForTest manager;
    std::string whyNot;
    // The cases that need one come last: the others have run by then.
    if (c.needsWindowManager && !manager.start(&whyNot)) GTEST_SKIP() << "no window manager: " << whyNot;
    QWidget window;
    showDisplayViewIn(window, 320, 180);
    const auto layer = input_->makeLayer();
    input_->host(layer);
    c.away(window, [&] { layer->enqueueImmediately(flatPicture(320, 180, 81, 90, 240)); });  // red
    EXPECT_TRUE(QTest::qWaitFor([&] { return layer->readiness().isReady(); }))
        << "a picture for a window off screen never counted as shown";

    c.back(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    uitest::syncWithServer();
    const QImage shown = uitest::grabOf(input_.get());
    EXPECT_TRUE(uitest::near(shown.pixelColor(160, 90), QColor(255, 0, 0), 8));
    if (::testing::Test::HasFailure()) uitest::saveArtefact(shown, QStringLiteral("display-view-back"));
    input_->host(nullptr);
  }
}

}  // namespace
}  // namespace velmoria
