// The form window driving a real top-level window on a private X server
// (no window manager: the frame adds nothing around the content).
#include "VelmoriaUI/Window/FormWindow.h"
#include "VelmoriaUI/Window/FormWindowSurface.h"
#include "VelmoriaUI/Window/ScreenAnchor.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

namespace velmoria::ui {
namespace {

// Counts the sizes a window is given.
class ResizeCounter : public QObject {
 public:
  explicit ResizeCounter(QWidget* window) { window->installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize && !event->spontaneous()) ++count;
    return false;
  }
};

class FormWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 50, 300, 300);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new QLabel(QStringLiteral("form"));
    layout->addWidget(content_);
    fit_ = std::make_unique<FormWindow>(460);
  }

  // Shows the window and lets the first pass run.
  void open() {
    formWindow(content_, fit_.get());
    uitest::showAndWait(window_.get());
    settle();
  }

  // Runs the posted passes until the window and the server agree.
  void settle() {
    for (int i = 0; i < 3; ++i) uitest::syncWithServer();
  }

  std::unique_ptr<QWidget> window_;
  QLabel* content_ = nullptr;
  std::unique_ptr<FormWindow> fit_;
};

TEST_F(FormWindowTest, OpensAtTheConfiguredWidthAndTheFitHeightKeepingItsTop) {
  fit_->fit(420);
  open();
  EXPECT_EQ(fit_->window(), window_.get());
  EXPECT_EQ(window_->geometry(), QRect(100, 50, 460, 420));
  fit_->fit(380);
  settle();
  EXPECT_EQ(window_->geometry(), QRect(100, 50, 460, 380));
  EXPECT_FALSE(fit_->isUserSized());
  EXPECT_EQ(window_->minimumWidth(), 460);
  EXPECT_EQ(window_->maximumWidth(), 720);
}

TEST_F(FormWindowTest, WithoutAFitHeightTheFirstPassSetsOnlyTheWidth) {
  open();
  EXPECT_EQ(window_->width(), 460);
  EXPECT_EQ(window_->height(), 300);
}

TEST_F(FormWindowTest, FitsInOneTurnCoalesceIntoOnePass) {
  open();
  ResizeCounter counter(window_.get());
  fit_->fit(500);
  fit_->fit(510);
  fit_->fit(520);
  settle();
  EXPECT_EQ(window_->height(), 520);
  EXPECT_EQ(counter.count, 1);
  EXPECT_FALSE(fit_->isUserSized());
}

TEST_F(FormWindowTest, HeightIsCutToTheScreensAvailableArea) {
  open();
  fit_->fit(5000);
  settle();
  EXPECT_EQ(window_->height(), window_->screen()->availableGeometry().height());
  EXPECT_EQ(window_->y(), 50);
}

TEST_F(FormWindowTest, AWindowResizedByTheUserKeepsItsSizeUntilReopened) {
  fit_->fit(400);
  open();
  // Someone else (as the window manager does for the user) resizes it.
  window_->windowHandle()->resize(500, 600);
  QTRY_COMPARE(window_->size(), QSize(500, 600));
  settle();
  EXPECT_TRUE(fit_->isUserSized());
  fit_->fit(300);
  settle();
  EXPECT_EQ(window_->size(), QSize(500, 600));
  // A hold still grows it.
  fit_->hold(650);
  settle();
  EXPECT_EQ(window_->height(), 650);

  // Closed and shown again: the configured width and the current fit height.
  window_->close();
  uitest::showAndWait(window_.get());
  settle();
  EXPECT_FALSE(fit_->isUserSized());
  EXPECT_EQ(window_->size(), QSize(460, 300));
}

TEST_F(FormWindowTest, AttachingTheSameWindowAgainChangesNothing) {
  fit_->fit(400);
  open();
  window_->windowHandle()->resize(500, 600);
  QTRY_COMPARE(window_->size(), QSize(500, 600));
  settle();
  fit_->attach(window_.get());
  settle();
  EXPECT_TRUE(fit_->isUserSized());
  EXPECT_EQ(window_->size(), QSize(500, 600));
}

TEST_F(FormWindowTest, SurfaceReportsItsFormsHeightForTheFit) {
  auto* surface = new FormWindowSurface;
  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  auto* tall = new QLabel(QStringLiteral("tall"));
  tall->setFixedHeight(300);
  column->addWidget(tall);
  delete window_->layout();
  delete content_;
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface);
  QObject::connect(surface, &FormWindowSurface::contentHeightChanged, fit_.get(), &FormWindow::fit);
  surface->setForm(form);
  formWindow(surface, fit_.get());
  uitest::showAndWait(window_.get());
  settle();
  const int expected = 300 + column->contentsMargins().top() + column->contentsMargins().bottom();
  EXPECT_EQ(window_->height(), expected);
  tall->setFixedHeight(360);
  settle();
  EXPECT_EQ(window_->height(), expected + 60);
}

TEST(ScreenAnchor, ReportsTheViewOnScreenOnlyWhileItIsInAWindow) {
  VELMORIA_REQUIRE_X();
  ScreenAnchor anchor;
  EXPECT_EQ(anchor.screenFrame(), std::nullopt);

  QWidget window;
  window.setGeometry(200, 150, 300, 200);
  auto* first = new QLabel(QStringLiteral("first"), &window);
  first->setGeometry(10, 20, 40, 30);
  auto* second = new QLabel(QStringLiteral("second"), &window);
  second->setGeometry(60, 70, 28, 28);
  screenAnchor(first, anchor);
  // Marked but not yet shown.
  EXPECT_EQ(anchor.screenFrame(), std::nullopt);
  uitest::showAndWait(&window);
  EXPECT_EQ(anchor.screenFrame(), QRect(first->mapToGlobal(QPoint(0, 0)), QSize(40, 30)));
  EXPECT_EQ(anchor.screenFrame()->topLeft(), window.geometry().topLeft() + QPoint(10, 20));

  // The last view marked is the one reported.
  screenAnchor(second, anchor);
  EXPECT_EQ(anchor.screenFrame(), QRect(window.geometry().topLeft() + QPoint(60, 70), QSize(28, 28)));

  // Read afresh after the window moves.
  window.move(400, 300);
  uitest::syncWithServer();
  EXPECT_EQ(anchor.screenFrame(), QRect(QPoint(460, 370), QSize(28, 28)));

  // Taken out of its window: absent, not a zero rectangle.
  second->setParent(nullptr);
  EXPECT_EQ(anchor.screenFrame(), std::nullopt);
  delete second;
  EXPECT_EQ(anchor.screenFrame(), std::nullopt);
}

}  // namespace
}  // namespace velmoria::ui
