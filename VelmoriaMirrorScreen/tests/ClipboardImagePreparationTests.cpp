// Image preparation for the clipboard on real image files made here: PNGs
// padded to exact sizes with a text chunk, headers that claim sizes no file
// here holds, JPEGs and BMPs encoded by Qt.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardImagePreparation.h"

namespace velmoria::screen {
namespace {

using E = MirrorViewerClipboardError;

quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= quint8(byte);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

QByteArray chunk(const char* type, const QByteArray& data) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  const QByteArray body = QByteArray(type, 4) + data;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(body), crc.data());
  return out + body + crc;
}

// A PNG file whose header states a pixel size its one tiny data chunk does
// not hold: enough for anything that reads only the header.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(width, ihdr.data());
  qToBigEndian<quint32>(height, ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  const QByteArray emptyDeflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", emptyDeflate) +
         chunk("IEND", {});
}

QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  return image;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, format).write(image));
  return bytes;
}

// A real small JPEG whose frame header is patched to state another size.
QByteArray jpegClaiming(quint16 width, quint16 height) {
  QByteArray jpeg = encoded(gradient(16, 16), "jpeg");
  const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  EXPECT_GT(frame, 0);
  qToBigEndian<quint16>(height, jpeg.data() + frame + 5);
  qToBigEndian<quint16>(width, jpeg.data() + frame + 7);
  return jpeg;
}

// A real PNG made exactly `size` bytes long by a text chunk before IEND.
QByteArray pngOfSize(qsizetype size) {
  QByteArray png = encoded(gradient(64, 48), "png");
  const QByteArray end = png.right(12);
  png.chop(12);
  const qsizetype filler = size - png.size() - end.size() - 12 - 8;  // chunk frame, keyword
  EXPECT_GT(filler, 0);
  png += chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(filler, 'a'));
  png += end;
  EXPECT_EQ(png.size(), size);
  return png;
}

QImage decoded(const QByteArray& bytes) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(bytes, "png"));
  return image;
}

TEST(ClipboardImagePreparation, PngThatFitsPassesByteForByteUpToTheLimit) {
  const QByteArray atLimit = pngOfSize(1'048'576);
  const auto prepared = prepareClipboardImage(atLimit);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared.value(), atLimit);

  // One byte more is refused by size alone, though its pixels are few.
  const auto over = prepareClipboardImage(pngOfSize(1'048'577));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), E::tooLarge);
}

TEST(ClipboardImagePreparation, RefusalsFromTheHeaderAlone) {
  struct Case {
    const char* what;
    QByteArray file;
    std::optional<E> error;  // none: passed on
  };
  const std::vector<Case> cases = {
      {"a header claiming 20,000 × 20,000", pngHeaderOnly(20'000, 20'000), E::tooLarge},
      {"4,097 × 4,096 pixels", pngHeaderOnly(4'097, 4'096), E::tooLarge},
      {"exactly 4,096 × 4,096 pixels", pngHeaderOnly(4'096, 4'096), std::nullopt},
      {"a zero-width image", pngHeaderOnly(0, 10), E::denied},
      {"a JPEG claiming 20,000 × 20,000", jpegClaiming(20'000, 20'000), E::tooLarge},
      {"garbage bytes", QByteArray("this is not an image at all, only words"), E::denied},
      {"nothing", QByteArray(), E::denied},
  };
  for (const Case& c : cases) {
    const auto prepared = prepareClipboardImage(c.file);
    if (!c.error) {
      EXPECT_TRUE(prepared) << c.what;
      if (prepared) {
        EXPECT_EQ(prepared.value(), c.file) << c.what;
      }
      continue;
    }
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error(), *c.error) << c.what;
  }
}

TEST(ClipboardImagePreparation, OtherImagesAreDecodedAndReencodedAsPng) {
  const QImage source = gradient(320, 240);
  for (const char* format : {"jpeg", "bmp"}) {
    const auto prepared = prepareClipboardImage(encoded(source, format));
    ASSERT_TRUE(prepared) << format;
    EXPECT_TRUE(prepared.value().startsWith("\x89PNG")) << format;
    const QImage image = decoded(prepared.value());
    EXPECT_EQ(image.size(), source.size()) << format;
    // Lossless formats arrive pixel for pixel.
    if (QByteArray(format) == "bmp") {
      EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), source);
    }
  }
}

TEST(ClipboardImagePreparation, SourceSizeGateAt64MiBComesBeforeDecoding) {
  // Bytes after a JPEG's end marker are ignored by the decoder, so padding
  // makes a valid JPEG of any size.
  QByteArray jpeg = encoded(gradient(32, 24), "jpeg");
  QByteArray atLimit = jpeg + QByteArray(67'108'864 - jpeg.size(), '\0');
  const auto decodedAtLimit = prepareClipboardImage(atLimit);
  ASSERT_TRUE(decodedAtLimit);
  EXPECT_EQ(decoded(decodedAtLimit.value()).size(), QSize(32, 24));

  atLimit.append('\0');
  const auto over = prepareClipboardImage(atLimit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), E::tooLarge);
}

TEST(ClipboardImagePreparation, ReencodingThatComesOutTooLargeIsRefused) {
  // Noise does not compress: 1,024 × 1,024 random pixels make a PNG of about
  // 3 MiB from a BMP that is within every input limit.
  QImage noise(1024, 1024, QImage::Format_RGB32);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = 0xFF000000u | (random->generate() & 0xFFFFFFu);
  }
  const auto prepared = prepareClipboardImage(encoded(noise, "bmp"));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), E::tooLarge);
}

TEST(ClipboardImagePreparation, OrientationIsAppliedDuringTheDecode) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
    GTEST_SKIP() << "this Qt cannot write an orientation tag into a JPEG";
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(gradient(320, 240)));
  buffer.close();
  const auto prepared = prepareClipboardImage(jpeg);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(decoded(prepared.value()).size(), QSize(240, 320));
}

TEST(ClipboardImagePreparation, AllocationLimitCoversTheLargestAllowedImage) {
  allowClipboardImageAllocations();
  EXPECT_GE(QImageReader::allocationLimit(), 128);
}

}  // namespace
}  // namespace velmoria::screen
