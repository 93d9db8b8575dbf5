// The supported tools, the marks' sizes and the pictures behind them.
#include "VelmoriaUI/Marks/AppleAppIcon.h"
#include "VelmoriaUI/Marks/MakerMark.h"
#include "VelmoriaUI/Marks/SupportedAgent.h"
#include "VelmoriaUI/Marks/VelAssets.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace velmoria::ui {
namespace {

// The lookup forgives nothing: a capital letter, a trailing space or an empty string gives none.
// Comparing allCases with an array also fixes its order, quill first.
TEST(SupportedAgent, RawValuesMatchExactly) {
  EXPECT_EQ(SupportedAgents::fromRawValue(QStringLiteral("ledger")), SupportedAgent::ledger);
  EXPECT_EQ(SupportedAgents::fromRawValue(QStringLiteral("quill")), SupportedAgent::quill);
  EXPECT_EQ(SupportedAgents::fromRawValue(QStringLiteral("Ledger")), std::nullopt);
  EXPECT_EQ(SupportedAgents::fromRawValue(QStringLiteral("")), std::nullopt);
  EXPECT_EQ(SupportedAgents::fromRawValue(QStringLiteral("ledger ")), std::nullopt);
  EXPECT_EQ(SupportedAgents::allCases, (std::array{SupportedAgent::quill, SupportedAgent::ledger}));
  // Each tool's raw value has to read back as the same tool.
  for (SupportedAgent agent : SupportedAgents::allCases)
    EXPECT_EQ(SupportedAgents::fromRawValue(SupportedAgents::rawValue(agent)), agent);
  EXPECT_EQ(SupportedAgents::title(SupportedAgent::quill), QStringLiteral("Quill"));
  EXPECT_EQ(SupportedAgents::title(SupportedAgent::ledger), QStringLiteral("Ledger"));
}

// The frame is the side times the scale, and the glyph takes a fixed share of it. For quill and
// ledger that is 22.6 of 28, so a side of 40 at scale 1.5 gives a frame of 60 and a glyph of about
// 48.43. Parley's share is 1.2 times as large, 27.12 of 28.
TEST(MakerMark, GlyphKeepsThePictureProportionOfTheFormIcons) {
  using enum MakerMark::Maker;
  struct Case {
    MakerMark::Maker maker;
    double side;
    double scale;
    double frame;
    double glyph;
  };
  const Case cases[] = {
      {quill, 28, 1, 28, 22.6}, {ledger, 28, 1, 28, 22.6},  {parley, 28, 1, 28, 27.12},
      {quill, 28, 2, 56, 45.2}, {parley, 28, 2, 56, 54.24}, {ledger, 40, 1.5, 60, 48.428571428571},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(MakerMark::frameSide(c.side, c.scale), c.frame);
    // The last expected value is a rounded decimal, hence the tolerance.
    EXPECT_NEAR(MakerMark::glyphSide(c.maker, c.side, c.scale), c.glyph, 1e-9);
  }
  EXPECT_EQ(MakerMark::makerOf(SupportedAgent::quill), quill);
  EXPECT_EQ(MakerMark::makerOf(SupportedAgent::ledger), ledger);
}

TEST(VelAssets, EveryMarkAndAppIconIsAValidPicture) {
  QStringList names = AppleAppIcon::iconNames();
  EXPECT_EQ(names.size(), 10);
  names << QStringLiteral("Quill") << QStringLiteral("Ledger") << QStringLiteral("Parley");
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    // A missing picture ends the test here, as the checks below would have nothing to load; the
    // trace tells which name it was.
    ASSERT_TRUE(VelAssets::contains(name));
    QSvgRenderer renderer(QStringLiteral(":/velmoria/Marks/assets/") + name + QStringLiteral(".svg"));
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(64, 64));
  }
  EXPECT_FALSE(VelAssets::contains(QStringLiteral("Calendar")));
  EXPECT_FALSE(VelAssets::contains(QString()));
}

TEST(VelAssets, TheLedgerTemplateTakesOneColourOnly) {
  QImage image(64, 64, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be cleared before the alpha values mean
  // anything.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    VelAssets::paint(painter, QStringLiteral("Ledger"), QRectF(0, 0, 64, 64), VelAssets::Fit::aspect,
                     QColor(0x12, 0x34, 0x56));
  }
  int covered = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Partly covered edge pixels are passed over, since blending can shift their stored colour
      // by rounding.
      if (pixel.alpha() < 255) continue;
      ++covered;
      EXPECT_EQ(pixel.rgb(), QColor(0x12, 0x34, 0x56).rgb());
    }
  // Without this, a blank image would pass, as the loop would have compared nothing.
  EXPECT_GT(covered, 300);
}

}  // namespace
}  // namespace velmoria::ui
