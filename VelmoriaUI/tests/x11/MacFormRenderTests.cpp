// Settings-form widgets shown on a private X server and checked pixel by
// pixel in what they draw.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/Window/FormWindowSurface.h"
#include "VelmoriaUI/tests/x11/support/SampleForm.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include "VelmoriaPlatform/Support/Log.h"

#include <QAccessible>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace velmoria::ui {
namespace {

using uitest::grabOf;
using uitest::near;

// `over` at `alpha` laid on `under`, as the card's hairline and the row
// separators are.
QColor blend(QColor over, double alpha, QColor under) {
  auto channel = [&](int o, int u) { return int(std::lround(u + (o - u) * alpha)); };
  return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                channel(over.blue(), under.blue()));
}

QRect geometryIn(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Rows of the image column `x`, from `top` to `bottom`, whose pixel is
// `color`; runs of neighbouring rows count once.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a row range, given top first like any span
std::vector<int> linesAt(const QImage& image, int x, int top, int bottom, const QColor& color) {
  std::vector<int> lines;
  for (int y = top; y < bottom; ++y)
    if (near(image.pixelColor(x, y), color, 2) && (lines.empty() || lines.back() != y - 1))
      lines.push_back(y);
  return lines;
}

struct FlatComparison {
  int flat = 0;    // pixels of the plain picture with neighbours of their own colour
  int unlike = 0;  // of those, the ones whose dense block averages to another colour
  QPoint firstUnlike;
};

// The same picture at one and at two pixels per point.
struct Renderings {
  const QImage& single;
  const QImage& twice;
};

FlatComparison compareFlatAreas(const Renderings& renderings) {
  const QImage& single = renderings.single;
  const QImage& twice = renderings.twice;
  FlatComparison result;
  for (int y = 1; y + 1 < single.height(); ++y)
    for (int x = 1; x + 1 < single.width(); ++x) {
      const QColor colour = single.pixelColor(x, y);
      bool flat = true;
      for (int dy = -1; dy <= 1 && flat; ++dy)
        for (int dx = -1; dx <= 1 && flat; ++dx) flat = near(single.pixelColor(x + dx, y + dy), colour, 1);
      if (!flat) continue;
      ++result.flat;
      int red = 0, green = 0, blue = 0;
      for (const QPoint offset : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
        const QColor dense = twice.pixelColor(QPoint(x, y) * 2 + offset);
        red += dense.red();
        green += dense.green();
        blue += dense.blue();
      }
      if (!near(QColor(red / 4, green / 4, blue / 4), colour, 4)) {
        if (result.unlike++ == 0) result.firstUnlike = QPoint(x, y);
      }
    }
  return result;
}

class MacFormRenderTest : public ::testing::TestWithParam<VelAppearance> {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    form_ = uitest::makeSampleForm();
    window_.reset(form_.window);
    uitest::setDark(window_.get(), dark());
    uitest::showAndWait(window_.get());
    image_ = grabOf(window_.get());
  }

  bool dark() const { return GetParam() == VelAppearance::dark; }
  QColor canvas() const { return Vel::Palette::canvas.resolve(GetParam()); }
  QColor card() const { return Vel::Palette::card.resolve(GetParam()); }

  uitest::SampleForm form_;
  std::unique_ptr<QWidget> window_;
  QImage image_;
};

// The form is saved for review at one and at two pixels per point; the dense
// drawing must be the same picture: wherever the plain one is flat (no text,
// no edge nearby), each 2 × 2 block of the dense one averages to its colour.
// A part missing, in another colour, or two points or more out of place
// leaves a thousand unlike blocks or more; text and curves round a few
// dozen differently.
TEST_P(MacFormRenderTest, SampleFormIsSavedAndDrawsTheSameAtTwiceThePixels) {
  const QString name = dark() ? QStringLiteral("sample-form-dark") : QStringLiteral("sample-form-light");
  uitest::saveArtefact(image_, name);
  QImage sharp(window_->size() * 2, QImage::Format_ARGB32);
  sharp.setDevicePixelRatio(2);
  sharp.fill(Qt::transparent);
  window_->render(&sharp);
  uitest::saveArtefact(sharp, name + QStringLiteral("@2x"));

  ASSERT_EQ(image_.size(), QSize(460, 720));
  ASSERT_EQ(sharp.size(), QSize(920, 1440));
  const FlatComparison comparison = compareFlatAreas({.single = image_, .twice = sharp});
  // Most of a settings form is canvas and card.
  EXPECT_GT(comparison.flat, image_.width() * image_.height() / 2);
  EXPECT_LE(comparison.unlike, comparison.flat / 1000)
      << "first unlike at " << comparison.firstUnlike.x() << "," << comparison.firstUnlike.y();
  // Known colours in both: the canvas in the page's margin, each card just
  // inside its rounded corner.
  for (const QPoint point : {QPoint(10, 10), QPoint(450, 710)}) {
    EXPECT_TRUE(near(image_.pixelColor(point), canvas()));
    EXPECT_TRUE(near(sharp.pixelColor(point * 2), canvas()));
  }
  for (MacFormSection* section : {form_.computers, form_.sharing, form_.general}) {
    const QPoint inside = geometryIn(section->card(), window_.get()).topLeft() + QPoint(9, 9);
    EXPECT_TRUE(near(image_.pixelColor(inside), card()));
    EXPECT_TRUE(near(sharp.pixelColor(inside * 2), card()));
  }
}

TEST_P(MacFormRenderTest, CardHasRoundedCornersAndAHairlineInsideItsEdge) {
  const QRect cardRect = geometryIn(form_.general->card(), window_.get());
  const QColor hairline = blend(Vel::Palette::ink.resolve(GetParam()), 0.05, card());
  // Outside the 22-point corner curve lies the canvas; just inside it, the card.
  EXPECT_TRUE(near(image_.pixelColor(cardRect.topLeft() + QPoint(2, 2)), canvas()));
  EXPECT_TRUE(near(image_.pixelColor(cardRect.topLeft() + QPoint(9, 9)), card()));
  EXPECT_TRUE(near(image_.pixelColor(cardRect.bottomRight() - QPoint(2, 2)), canvas()));
  // The hairline is the outermost pixel of the straight edges, not outside them.
  const int midY = cardRect.center().y() - 10;
  EXPECT_TRUE(near(image_.pixelColor(cardRect.left(), midY), hairline))
      << image_.pixelColor(cardRect.left(), midY).name().toStdString();
  EXPECT_TRUE(near(image_.pixelColor(cardRect.left() - 1, midY), canvas()));
  EXPECT_TRUE(near(image_.pixelColor(cardRect.left() + 1, midY), card()));
  EXPECT_TRUE(near(image_.pixelColor(cardRect.center().x(), cardRect.top()), hairline));
}

TEST_P(MacFormRenderTest, SeparatorsLieOnTheTopEdgeOfEveryRowButTheFirst) {
  MacFormCard* card = form_.sharing->card();
  const QRect cardRect = geometryIn(card, window_.get());
  const QColor separator = blend(dark() ? Qt::white : Qt::black, 0.1, this->card());
  // Between the icon slot and the title there is nothing but background.
  const int x = cardRect.left() + 48;
  const std::vector<int> lines = linesAt(image_, x, cardRect.top() + 2, cardRect.bottom() - 2, separator);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], cardRect.top() + card->rowAt(1)->y());
  EXPECT_EQ(lines[1], cardRect.top() + card->rowAt(2)->y());
  // Edge to edge: the separator reaches the hairline at both sides.
  EXPECT_TRUE(near(image_.pixelColor(cardRect.left() + 1, lines[0]), separator));
  EXPECT_TRUE(near(image_.pixelColor(cardRect.right() - 1, lines[0]), separator));
}

INSTANTIATE_TEST_SUITE_P(Appearances, MacFormRenderTest,
                         ::testing::Values(VelAppearance::light, VelAppearance::dark), [](const auto& info) {
                           return info.param == VelAppearance::dark ? "dark" : "light";
                         });

}  // namespace
}  // namespace velmoria::ui
