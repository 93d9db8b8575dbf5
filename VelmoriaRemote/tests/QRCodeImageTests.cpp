// QR codes of texts: what zbarimg reads back from the image, the white
// border around it, the texts too long for any code, and the view that
// draws the code sharp and whole in whatever room it gets.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include "VelmoriaRemote/Sheets/QRCodeImage.h"
#include "VelmoriaRemote/Sheets/QRImage.h"

namespace velmoria {
namespace {

constexpr int quietZone = 4;

// What zbarimg reads from `image`, saved scaled up (without smoothing) so
// the reader sees clean modules; none when it reads nothing.
std::optional<QByteArray> decoded(const QImage& image, const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("code.png"));
  EXPECT_TRUE(image.scaled(image.size() * 6, Qt::KeepAspectRatio, Qt::FastTransformation).save(path));
  QProcess zbar;
  // Raw bytes: zbar guesses no character set then.
  zbar.start(QStringLiteral("zbarimg"),
             {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
  if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return std::nullopt;
  QByteArray out = zbar.readAllStandardOutput();
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

bool isWhite(const QImage& image, int x, int y) {
  return image.pixelColor(x, y) == QColor(Qt::white);
}

bool isBlack(const QImage& image, int x, int y) {
  return image.pixelColor(x, y) == QColor(Qt::black);
}

class QRCodeImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
      GTEST_SKIP() << "zbarimg is not installed (package zbar-tools); the codes cannot be read back";
    ASSERT_TRUE(folder_.isValid());
  }
  QTemporaryDir folder_;
};

TEST_F(QRCodeImageTest, TheCodeReadsBackAsTheTextsUTF8BytesInsideAWhiteBorder) {
  const QString cases[] = {
      // An invitation link as the host model makes them: long, with a
      // fragment of base64url.
      QStringLiteral(
          "com.velmoria.remote://connect#eyJ2IjoxLCJwIjo0MDAwMSwiYSI6WyIxOTIuMTY4LjEuMjAiLCJmZTgwOjox"
          "Il0sIm4iOiJEZXNrIiwiayI6IkFBRUNBd1FGQmdjSUNRb0xEQTBPRHhBUkVoTVVGUllYR0JrYUd4d2RIaDhnIn0"),
      QStringLiteral("a"),
      // Outside ASCII: the bytes are UTF-8, not Latin-1.
      QStringLiteral("Büro – Schreibtisch ✓"),
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    const auto image = makeQRCodeImage(text);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(decoded(*image, folder_.path()), text.toUtf8());

    // One pixel per module: a symbol of 17 + 4 × version modules, square.
    const int side = image->width();
    ASSERT_EQ(image->height(), side);
    const int modules = side - 2 * quietZone;
    EXPECT_GE(modules, 21);
    EXPECT_EQ((modules - 17) % 4, 0) << modules;
    // The border is white all round; the finder patterns start right inside
    // it, in three corners.
    for (int i = 0; i < side; ++i) {
      for (int band = 0; band < quietZone; ++band) {
        ASSERT_TRUE(isWhite(*image, i, band) && isWhite(*image, i, side - 1 - band) &&
                    isWhite(*image, band, i) && isWhite(*image, side - 1 - band, i))
            << "border pixel at " << i << ", band " << band;
      }
    }
    EXPECT_TRUE(isBlack(*image, quietZone, quietZone));
    EXPECT_TRUE(isBlack(*image, side - 1 - quietZone, quietZone));
    EXPECT_TRUE(isBlack(*image, quietZone, side - 1 - quietZone));
    // The top-left pattern is 7 modules wide, then a white separator.
    EXPECT_TRUE(isBlack(*image, quietZone + 6, quietZone + 6));
    EXPECT_TRUE(isWhite(*image, quietZone + 7, quietZone));
  }
}

TEST(QRCodeImage, TextsBeyondTheLargestCodeAtLevelMGiveNoImage) {
  // The largest code (version 40) holds 2331 bytes at correction level M.
  EXPECT_TRUE(makeQRCodeImage(QString(2331, QLatin1Char('x'))).has_value());
  EXPECT_FALSE(makeQRCodeImage(QString(2332, QLatin1Char('x'))).has_value());
  // Counted in UTF-8 bytes, not characters: 1166 two-byte letters.
  EXPECT_FALSE(makeQRCodeImage(QString(1166, QChar(0x00FC))).has_value());
  EXPECT_FALSE(makeQRCodeImage(QString()).has_value());
}

// The view on a transparent background, drawn at `size`.
QImage drawn(const QString& text, QSize size) {
  QRImage view(text);
  view.resize(size);
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.render(&image, {}, {}, QWidget::RenderFlags());
  return image;
}

TEST(QRImage, DrawsTheCodeSharpCentredAndWholeInTheRoomItGets) {
  const QString link =
      QStringLiteral("com.velmoria.remote://connect#AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd");
  const QImage code = *makeQRCodeImage(link);

  // Wider than tall: the code fills the height, centred across.
  const QImage image = drawn(link, {300, 200});
  EXPECT_EQ(image.pixelColor(49, 100).alpha(), 0);
  EXPECT_EQ(image.pixelColor(250, 100).alpha(), 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 50; x < 250; ++x) {
      // Scaled without smoothing: no grey at the modules' edges.
      const QColor pixel = image.pixelColor(x, y);
      ASSERT_TRUE(pixel == QColor(Qt::black) || pixel == QColor(Qt::white)) << x << ", " << y;
    }
  }
  // Each module shows at its place, scaled to the height.
  const double scale = 200.0 / code.width();
  for (int my = 0; my < code.height(); ++my) {
    for (int mx = 0; mx < code.width(); ++mx) {
      const QPoint centre(50 + int((mx + 0.5) * scale), int((my + 0.5) * scale));
      ASSERT_EQ(image.pixelColor(centre), code.pixelColor(mx, my)) << mx << ", " << my;
    }
  }
}

TEST(QRImage, DrawsNothingForATextWithoutCode) {
  const QImage image = drawn(QString(3000, QLatin1Char('x')), {200, 200});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << ", " << y;
}

}  // namespace
}  // namespace velmoria
