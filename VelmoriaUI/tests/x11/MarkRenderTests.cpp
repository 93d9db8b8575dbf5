// Marks and app icons drawn on a private X server: their sizes at two icon
// scales, the template mark in ink, and the fallback for an unknown app.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Marks/AppleAppIcon.h"
#include "VelmoriaUI/Marks/MakerMark.h"
#include "VelmoriaUI/Marks/VelAssets.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QGridLayout>
#include <QPainter>

#include <map>
#include <memory>
#include <vector>

namespace velmoria::ui {
namespace {

using uitest::near;

// The smallest rectangle holding every pixel of `image` that differs from
// `background`.
QRectF paintedBounds(const QImage& image, const QColor& background) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!near(image.pixelColor(x, y), background, 8)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right < 0 ? QRectF() : QRectF(left, top, right - left + 1, bottom - top + 1);
}

// What part of its square a picture covers, from a large drawing of it
// alone: the glyph box times these fractions is what the mark paints.
QRectF coverage(const QString& name) {
  constexpr int side = 640;
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    VelAssets::paint(painter, name, QRectF(0, 0, side, side), VelAssets::Fit::aspect);
  }
  const QRectF bounds = paintedBounds(image, Qt::white);
  return QRectF(bounds.x() / side, bounds.y() / side, bounds.width() / side, bounds.height() / side);
}

class MarkRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    grid_ = new QGridLayout(window_.get());
    grid_->setContentsMargins(10, 10, 10, 10);
    grid_->setSpacing(10);
  }
  QColor background() const { return window_->palette().color(QPalette::Window); }
  QImage grabOf(QWidget* widget) const {
    const QImage whole = uitest::grabOf(window_.get());
    return whole.copy(QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size()));
  }

  std::unique_ptr<QWidget> window_;
  QGridLayout* grid_ = nullptr;
};

// The sheet is saved for review in either appearance. On it every mark
// keeps its frame and paints inside it, in the same place in either
// appearance (a mark in the background's colour would vanish); every app
// icon fills its frame to the edges but for the rounded corners, with the
// same picture in either appearance.
TEST_F(MarkRenderTest, SheetOfMarksAndIconsIsSavedAndEachKeepsItsFrame) {
  std::vector<MakerMark*> marks;
  int column = 0;
  for (auto maker : {MakerMark::Maker::quill, MakerMark::Maker::ledger, MakerMark::Maker::parley}) {
    marks.push_back(new MakerMark(maker, 28));
    grid_->addWidget(marks.back(), 0, column++);
  }
  std::vector<AppleAppIcon*> icons;
  column = 0;
  for (const QString& name : AppleAppIcon::iconNames()) {
    icons.push_back(new AppleAppIcon(name));
    icons.back()->setFixedSize(56, 56);
    grid_->addWidget(icons.back(), 1 + column / 5, column % 5);
    ++column;
  }
  grid_->addWidget(new AppleAppIcon(QStringLiteral("Calendar")), 0, 4);

  std::map<MakerMark*, QRectF> markBounds;
  std::map<AppleAppIcon*, QImage> iconPictures;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    uitest::setDark(window_.get(), dark);
    uitest::showAndWait(window_.get());
    const QImage sheet = uitest::grabOf(window_.get());
    uitest::saveArtefact(sheet, dark ? QStringLiteral("marks-dark") : QStringLiteral("marks-light"));
    EXPECT_EQ(sheet.size(), window_->size());
    const auto pictureOf = [&](QWidget* widget) {
      return sheet.copy(QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size()));
    };
    for (MakerMark* mark : marks) {
      SCOPED_TRACE(MakerMark::assetName(mark->maker()).toStdString());
      ASSERT_EQ(mark->size(), QSize(28, 28));
      const QRectF painted = paintedBounds(pictureOf(mark), background());
      EXPECT_GT(painted.width(), 14);
      EXPECT_GT(painted.height(), 14);
      if (dark) {
        const QRectF light = markBounds[mark];
        EXPECT_NEAR(painted.left(), light.left(), 1);
        EXPECT_NEAR(painted.top(), light.top(), 1);
        EXPECT_NEAR(painted.right(), light.right(), 1);
        EXPECT_NEAR(painted.bottom(), light.bottom(), 1);
      }
      markBounds[mark] = painted;
    }
    for (AppleAppIcon* icon : icons) {
      SCOPED_TRACE(icon->app().toStdString());
      ASSERT_EQ(icon->size(), QSize(56, 56));
      const QImage picture = pictureOf(icon);
      for (const QPoint edge : {QPoint(28, 0), QPoint(0, 28), QPoint(55, 28), QPoint(28, 55)})
        EXPECT_FALSE(near(picture.pixelColor(edge), background(), 10)) << edge.x() << "," << edge.y();
      for (const QPoint corner : {QPoint(0, 0), QPoint(55, 0), QPoint(0, 55), QPoint(55, 55)})
        EXPECT_TRUE(near(picture.pixelColor(corner), background(), 2)) << corner.x() << "," << corner.y();
      // Inside the rounded square the picture does not depend on the window.
      const QImage middle = picture.copy(8, 8, 40, 40);
      if (dark) {
        EXPECT_EQ(middle, iconPictures[icon]);
      }
      iconPictures[icon] = middle;
    }
  }
}

TEST_F(MarkRenderTest, MarksFollowTheFormIconScale) {
  struct Case {
    MakerMark::Maker maker;
    double scale;
    int frame;
    double glyph;
  };
  const Case cases[] = {
      {MakerMark::Maker::quill, 1, 28, 22.6},
      {MakerMark::Maker::parley, 1, 28, 27.12},
      {MakerMark::Maker::quill, 2, 56, 45.2},
      {MakerMark::Maker::parley, 2, 56, 54.24},
  };
  int row = 0;
  for (const Case& c : cases) {
    auto* holder = new QWidget;
    auto* layout = new QGridLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* mark = new MakerMark(c.maker, 28);
    layout->addWidget(mark, 0, 0);
    VelEnvironment::setFormIconScale(holder, c.scale);
    grid_->addWidget(holder, row++, 0);
  }
  uitest::showAndWait(window_.get());
  row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << MakerMark::assetName(c.maker).toStdString() << " at " << c.scale);
    auto* mark = grid_->itemAtPosition(row++, 0)->widget()->findChild<MakerMark*>();
    ASSERT_EQ(mark->size(), QSize(c.frame, c.frame));
    // The glyph box is centred in the frame; the picture covers its share
    // of it.
    const QRectF share = coverage(MakerMark::assetName(c.maker));
    const double origin = (c.frame - c.glyph) / 2;
    const QRectF expected(origin + share.x() * c.glyph, origin + share.y() * c.glyph, share.width() * c.glyph,
                          share.height() * c.glyph);
    const QRectF painted = paintedBounds(grabOf(mark), background());
    EXPECT_NEAR(painted.left(), expected.left(), 1.5);
    EXPECT_NEAR(painted.right(), expected.right(), 1.5);
    EXPECT_NEAR(painted.top(), expected.top(), 1.5);
    EXPECT_NEAR(painted.bottom(), expected.bottom(), 1.5);
  }
}

TEST_F(MarkRenderTest, TheTemplateMarkIsInkInEitherAppearanceAndAgentMarksAreMakerMarks) {
  auto* agent = new AgentMark(SupportedAgent::ledger);
  auto* maker = new MakerMark(MakerMark::Maker::ledger, 28);
  grid_->addWidget(agent, 0, 0);
  grid_->addWidget(maker, 0, 1);
  EXPECT_EQ(agent->maker(), MakerMark::Maker::ledger);
  EXPECT_EQ(agent->side(), 28);
  for (VelAppearance appearance : {VelAppearance::light, VelAppearance::dark}) {
    SCOPED_TRACE(appearance == VelAppearance::dark ? "dark" : "light");
    uitest::setDark(window_.get(), appearance == VelAppearance::dark);
    uitest::showAndWait(window_.get());
    const QImage image = grabOf(maker);
    EXPECT_EQ(image, grabOf(agent));
    // Every pixel lies between the background and ink: nothing of another colour.
    const QColor ink = Vel::Palette::ink.resolve(appearance);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (near(pixel, ink, 2)) ++inked;
        const double t = double(pixel.red() - background().red()) / (ink.red() - background().red());
        const QColor between(
            int(std::lround(background().red() + (ink.red() - background().red()) * t)),
            int(std::lround(background().green() + (ink.green() - background().green()) * t)),
            int(std::lround(background().blue() + (ink.blue() - background().blue()) * t)));
        ASSERT_TRUE(near(pixel, between, 4)) << x << "," << y << " " << pixel.name().toStdString();
      }
    EXPECT_GT(inked, 40);
  }
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(agent);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().invisible);
}

TEST_F(MarkRenderTest, AnUnknownAppDrawsTheAppSymbolAndAKnownOneFillsItsFrame) {
  auto* unknown = new AppleAppIcon(QStringLiteral("Mail"));  // the capital letter counts
  auto* symbol = new MacFormSymbol(QStringLiteral("app"));
  auto* known = new AppleAppIcon(QStringLiteral("mail"));
  known->setFixedSize(40, 40);
  grid_->addWidget(unknown, 0, 0);
  grid_->addWidget(symbol, 0, 1);
  grid_->addWidget(known, 0, 2);
  uitest::showAndWait(window_.get());
  ASSERT_NE(unknown->fallback(), nullptr);
  EXPECT_EQ(unknown->fallback()->name(), QStringLiteral("app"));
  EXPECT_EQ(unknown->fallback()->label(), std::nullopt);
  EXPECT_EQ(unknown->sizeHint(), QSize(28, 28));
  EXPECT_EQ(grabOf(unknown->fallback()), grabOf(symbol));
  EXPECT_EQ(known->fallback(), nullptr);
  EXPECT_FALSE(known->sizeHint().isValid());
  // The icon's rounded square reaches the frame's edges; only the corners
  // stay clear.
  const QImage image = grabOf(known);
  EXPECT_FALSE(near(image.pixelColor(20, 0), background(), 10));
  EXPECT_FALSE(near(image.pixelColor(0, 20), background(), 10));
  EXPECT_FALSE(near(image.pixelColor(39, 20), background(), 10));
  EXPECT_TRUE(near(image.pixelColor(0, 0), background(), 2));
}

}  // namespace
}  // namespace velmoria::ui
