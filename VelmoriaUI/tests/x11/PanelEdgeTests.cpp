// A panel's resize strip laid over any widget, on a private X server.
#include "VelmoriaUI/Panel/PanelEdge.h"
#include "VelmoriaUI/tests/x11/support/SampleShell.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <QHBoxLayout>
#include <QTest>

#include <memory>

namespace velmoria::ui {
namespace {

const PanelWidth limits{200, 236, 400};

class PanelEdgeTest : public ::testing::TestWithParam<Qt::LayoutDirection> {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    window_->setLayoutDirection(GetParam());
    window_->resize(800, 300);
    auto* row = new QHBoxLayout(window_.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panel_ = new QWidget;
    panel_->setFixedWidth(int(width_));
    row->addWidget(panel_);
    row->addWidget(new QWidget, 1);

    PanelEdge::Options options;
    options.width = {[this] { return width_; },
                     [this](double width) {
                       width_ = width;
                       panel_->setFixedWidth(int(limits.fitted(width, 500)));
                     }};
    options.limits = limits;
    options.edge = HorizontalEdge::trailing;
    options.room = 500;
    options.autosave = "inspector";
    options.defaults = &scratch_.defaults();
    options.label = QStringLiteral("Inspector width");
    edge_ = panelEdge(panel_, std::move(options));
    uitest::showAndWait(window_.get());
  }

  // Drags the strip by `dx` points, in the window's coordinates.
  void drag(int dx) {
    const QPoint start = edge_->mapTo(window_.get(), edge_->rect().center());
    QTest::mousePress(edge_, Qt::LeftButton, {}, edge_->mapFrom(window_.get(), start));
    QTest::mouseMove(edge_, edge_->mapFrom(window_.get(), start + QPoint(dx / 2, 0)));
    QTest::mouseMove(edge_, edge_->mapFrom(window_.get(), start + QPoint(dx, 0)));
    QTest::mouseRelease(edge_, Qt::LeftButton, {}, edge_->mapFrom(window_.get(), start + QPoint(dx, 0)));
    // The window's layout places the resized panel.
    uitest::syncWithServer();
  }

  uitest::ScratchDefaults scratch_;
  std::unique_ptr<QWidget> window_;
  QWidget* panel_ = nullptr;
  PanelEdge* edge_ = nullptr;
  double width_ = 236;
};

TEST_P(PanelEdgeTest, TheStripStraddlesTheTrailingEdgeAndAnOutwardDragWidens) {
  const bool rightToLeft = GetParam() == Qt::RightToLeft;
  // Left to right the panel is at the left and its trailing edge at 236; right
  // to left it is at the right and its trailing edge at 800 - 236.
  const int edgeX = rightToLeft ? 800 - 236 : 236;
  EXPECT_EQ(edge_->geometry(), QRect(edgeX - 4, 0, 8, 300));
  drag(rightToLeft ? -60 : 60);
  EXPECT_EQ(width_, 296);
  EXPECT_EQ(scratch_.storedReal("Velmoria.panelWidth.inspector"), 296);
  // The strip went with the panel's edge.
  EXPECT_EQ(edge_->geometry().center().x() + 1, rightToLeft ? 800 - 296 : 296);
  // Inward far enough: the minimum (this panel cannot close).
  drag(rightToLeft ? 300 : -300);
  EXPECT_EQ(width_, 200);
  // Beyond the room: shown at the room, kept as dragged.
  drag(rightToLeft ? -250 : 250);
  EXPECT_EQ(width_, 400);
  EXPECT_EQ(panel_->width(), 400);
}

INSTANTIATE_TEST_SUITE_P(Directions, PanelEdgeTest, ::testing::Values(Qt::LeftToRight, Qt::RightToLeft),
                         [](const auto& info) {
                           return info.param == Qt::RightToLeft ? "rightToLeft" : "leftToRight";
                         });

}  // namespace
}  // namespace velmoria::ui
