// Symbols drawn into images on Qt's offscreen platform (no X server needed).
#include "VelmoriaUI/Symbols/VelSymbols.h"

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/Artefacts.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <optional>
#include <string>
#include <vector>

namespace velmoria::ui {
namespace {

// Every symbol name the kit, the viewer screen and the application draw.
const QStringList requiredSymbols = {
    "app",
    "arrow.clockwise",
    "arrow.down.doc",
    "arrow.up.forward",
    "arrow.up.right",
    "checkmark",
    "clipboard",
    "command",
    "cup.and.saucer",
    "cursorarrow",
    "cursorarrow.click.2",
    "desktopcomputer",
    "display",
    "display.2",
    "display.trianglebadge.exclamationmark",
    "exclamationmark.triangle",
    "eye",
    "eye.slash",
    "info.circle",
    "ipad",
    "ipad.and.iphone",
    "iphone",
    "laptopcomputer",
    "laptopcomputer.slash",
    "link",
    "lock",
    "macbook",
    "macmini",
    "macpro.gen3",
    "macstudio",
    "magnifyingglass",
    "menubar.rectangle",
    "minus",
    "minus.circle",
    "person.2",
    "play.fill",
    "plus",
    "power",
    "rectangle.3.group",
    "rectangle.and.hand.point.up.left",
    "rectangle.dashed.badge.record",
    "rectangle.inset.filled.and.person.filled",
    "rectangle.on.rectangle",
    "sidebar.left",
    "slider.horizontal.3",
    "speaker.slash",
    "speaker.wave.1",
    "speaker.wave.2",
    "speaker.wave.3",
    "square.on.square",
    "stop.fill",
    "wifi.exclamationmark",
    "wifi.slash",
    "xmark",
    "xmark.app",
};

// What one drawing left in the image, as counted by measure.
struct Coverage {
  int inked = 0;    // pixels with any ink
  int outside = 0;  // inked pixels outside the box
  // Set by a single nearly opaque pixel whose red or blue is off, and never cleared again.
  bool otherColour = false;
};

// Draws one symbol into a transparent image and inspects each pixel. The 32-pixel box sits in the
// middle of 64, leaving 16 pixels on each side where stray ink can be seen.
Coverage measure(const QString& name, const QColor& color) {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QRect box(16, 16, 32, 32);
  {
    // The inner scope ends the painter before the pixels are read, so the drawing is complete and
    // the image is no longer being painted on.
    QPainter painter(&image);
    VelSymbols::paint(painter, name, box, color);
  }
  Coverage result;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 0) continue;
      ++result.inked;
      // Centring on a pixel may move a drawing by half a pixel.
      if (!box.adjusted(-1, -1, 1, 1).contains(x, y)) ++result.outside;
      // Fainter pixels are skipped because premultiplied storage rounds their colour too coarsely
      // to compare. Above alpha 200 a difference of 2 covers the rounding.
      if (pixel.alpha() > 200 &&
          (std::abs(pixel.red() - color.red()) > 2 || std::abs(pixel.blue() - color.blue()) > 2))
        result.otherColour = true;
    }
  return result;
}

TEST(VelSymbols, EverySymbolInUseIsDrawnInOneColourInsideItsBox) {
  // Red and blue are 44 apart, so swapped channels would show up as another colour.
  const QColor tint(0x1E, 0x8E, 0x4A);
  for (const QString& name : requiredSymbols) {
    SCOPED_TRACE(name.toStdString());
    // An unknown name would still draw a placeholder and could pass the ink checks, so the name
    // itself is checked first.
    ASSERT_TRUE(VelSymbols::contains(name));
    const Coverage coverage = measure(name, tint);
    EXPECT_GT(coverage.inked, 60);
    EXPECT_EQ(coverage.outside, 0);
    EXPECT_FALSE(coverage.otherColour);
  }
  // Each required name was found above, so equal counts mean the kit holds no further symbols, as
  // long as neither list repeats a name.
  EXPECT_EQ(VelSymbols::names().size(), requiredSymbols.size());
}

TEST(VelSymbols, UnknownNameDrawsAPlaceholderAndWarnsOnce) {
  std::vector<std::string> lines;
  // Held in an optional so that capturing can end before the checks. The sink refers to lines,
  // which is declared earlier and so outlives it.
  auto capture = std::make_optional<testsupport::ScopedLogSink>(
      [&](platform::LogLevel level, std::string_view, std::string_view line) {
        // The line arrives as a view and is copied into a string, because it is read after the
        // call has returned.
        if (level == platform::LogLevel::warning) lines.emplace_back(line);
      });
  const Coverage first = measure(QStringLiteral("no.such.symbol"), Qt::black);
  const Coverage second = measure(QStringLiteral("no.such.symbol"), Qt::black);
  // Three draws, two names, two warnings. What was already warned about is remembered between
  // calls, so these names must not be drawn by other tests.
  measure(QStringLiteral("another.missing.one"), Qt::black);
  capture.reset();

  EXPECT_GT(first.inked, 60);
  EXPECT_EQ(first.outside, 0);
  EXPECT_EQ(second.inked, first.inked);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("no.such.symbol"), std::string::npos);
  EXPECT_NE(lines[1].find("another.missing.one"), std::string::npos);
}

TEST(VelSymbols, ImageHasTheRequestedSizeAtTheDeviceRatio) {
  const QImage image = VelSymbols::image(QStringLiteral("lock"), QSizeF(19, 19), Qt::black, 2.0);
  // Pixels are the logical size times the ratio, 19 * 2 = 38.
  EXPECT_EQ(image.size(), QSize(38, 38));
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
}

// A sheet of every symbol at two sizes, for a person to look over.
TEST(VelSymbols, SheetIsSavedForReview) {
  const QStringList names = VelSymbols::names();
  const int columns = 6;
  const int cell = 150;
  // Rounds up so that a partly filled last row gets its space: 55 names give (55 + 5) / 6 = 10
  // rows.
  const int rows = int((names.size() + columns - 1) / columns);
  QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0xF2, 0xF2, 0xF7));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font;
  font.setPixelSize(11);
  painter.setFont(font);
  for (int i = 0; i < names.size(); ++i) {
    // Fills row by row: index 7 is column 1 of row 1, at (150, 150).
    const QPoint origin((i % columns) * cell, (i / columns) * cell);
    VelSymbols::paint(painter, names[i], QRectF(origin + QPointF(15, 10), QSizeF(96, 96)),
                      QColor(0x11, 0x11, 0x14));
    // The large drawing ends at x 111 and y 106, so the small one from x 115 and the label from y
    // 110 stay clear of it within the 150-pixel cell.
    VelSymbols::paint(painter, names[i], QRectF(origin + QPointF(115, 40), QSizeF(23, 23)),
                      QColor(0x11, 0x11, 0x14));
    painter.setPen(QColor(0x5B, 0x5B, 0x63));
    painter.drawText(QRect(origin + QPoint(0, 110), QSize(cell, 30)), Qt::AlignCenter | Qt::TextWordWrap,
                     names[i]);
  }
  // Ends painting explicitly, since the painter would otherwise stay active on the sheet while it
  // is saved.
  painter.end();
  const QString folder = QString::fromStdString(testsupport::artefactsFolder());
  // Saving doesn't create folders, and mkpath also succeeds when the folder already exists.
  QDir().mkpath(folder);
  EXPECT_TRUE(sheet.save(folder + QStringLiteral("/symbols.png")));
}

}  // namespace
}  // namespace velmoria::ui
