// The picture of a viewer window: decoded pictures converted in bands on
// several threads (the same pixels as one pass), the newest picture winning
// over older ones not yet painted, and the readiness a display controller
// waits for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstring>

#include <memory>
#include <vector>

#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"
#include "VelmoriaMirrorViewer/Qt/MirrorSliceConverter.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"

namespace velmoria {
namespace {

using platform::DecodedPicture;
using platform::PictureLayout;

struct Planes {
  Bytes y, u, v;
};

// A picture whose every plane varies across both axes, so a band taken
// from the wrong rows shows.
DecodedPicture gradientPicture(int width, int height, PictureLayout layout) {
  auto planes = std::make_shared<Planes>();
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  planes->y.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      planes->y[static_cast<std::size_t>(row) * width + x] =
          static_cast<std::uint8_t>(16 + (x * 3 + row * 7) % 220);
  DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.layout = layout;
  picture.matrixCoefficients = 1;
  if (layout == PictureLayout::planar) {
    planes->u.resize(static_cast<std::size_t>(chromaWidth) * chromaHeight);
    planes->v.resize(planes->u.size());
    for (int row = 0; row < chromaHeight; ++row)
      for (int x = 0; x < chromaWidth; ++x) {
        planes->u[static_cast<std::size_t>(row) * chromaWidth + x] =
            static_cast<std::uint8_t>(16 + (x + row * 5) % 224);
        planes->v[static_cast<std::size_t>(row) * chromaWidth + x] =
            static_cast<std::uint8_t>(240 - (x * 2 + row) % 224);
      }
    picture.planes = {planes->y.data(), planes->u.data(), planes->v.data()};
    picture.strides = {width, chromaWidth, chromaWidth};
  } else {
    planes->u.resize(static_cast<std::size_t>(chromaWidth) * 2 * chromaHeight);
    for (int row = 0; row < chromaHeight; ++row)
      for (int x = 0; x < chromaWidth * 2; ++x)
        planes->u[static_cast<std::size_t>(row) * chromaWidth * 2 + x] =
            static_cast<std::uint8_t>(16 + (x * 3 + row) % 224);
    picture.planes = {planes->y.data(), planes->u.data(), nullptr};
    picture.strides = {width, chromaWidth * 2, 0};
  }
  picture.storage = planes;
  return picture;
}

// A flat picture of one BT.601 limited-range colour.
DecodedPicture flatPicture(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  auto planes = std::make_shared<Planes>();
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  planes->y.assign(static_cast<std::size_t>(width) * height, y);
  planes->u.assign(static_cast<std::size_t>(chromaWidth) * chromaHeight, u);
  planes->v.assign(static_cast<std::size_t>(chromaWidth) * chromaHeight, v);
  DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.planes = {planes->y.data(), planes->u.data(), planes->v.data()};
  picture.strides = {width, chromaWidth, chromaWidth};
  picture.storage = planes;
  return picture;
}

DecodedPicture red(int width = 64, int height = 48) {
  return flatPicture(width, height, 81, 90, 240);
}
DecodedPicture green(int width = 64, int height = 48) {
  return flatPicture(width, height, 145, 54, 34);
}
DecodedPicture blue(int width = 64, int height = 48) {
  return flatPicture(width, height, 41, 240, 110);
}

// The picture converted into rows padded like a QImage's, poisoned so an
// unwritten row shows.
struct Converted {
  int stride = 0;
  Bytes pixels;
};

Converted convertWith(MirrorSliceConverter& converter, const DecodedPicture& picture) {
  Converted converted;
  converted.stride = picture.width * 4 + 64;
  converted.pixels.assign(
      static_cast<std::size_t>(converted.stride) * picture.height + MirrorSliceConverter::rowSlack, 0xCD);
  converter.convert(picture, converted.pixels.data(), converted.stride);
  return converted;
}

int differingRows(const Converted& a, const Converted& b, int width, int rows) {
  int differing = 0;
  for (int row = 0; row < rows; ++row) {
    if (std::memcmp(a.pixels.data() + static_cast<std::size_t>(row) * a.stride,
                    b.pixels.data() + static_cast<std::size_t>(row) * b.stride,
                    static_cast<std::size_t>(width) * 4) != 0)
      ++differing;
  }
  return differing;
}

TEST(MirrorSliceConverter, SlicesOnThreadsGiveTheSamePixelsAsOnePass) {
  struct Case {
    int width, height;
    PictureLayout layout;
    // Compared with the video layer's converter too: it takes another
    // libswscale path for an odd number of rows, and leaves the last pixels
    // of a row that is not a multiple of 8 wide unwritten.
    bool compareWithReference;
  };
  const Case cases[] = {
      {1920, 1080, PictureLayout::planar, true},
      {1920, 1080, PictureLayout::biPlanar, true},
      {1366, 768, PictureLayout::planar, false},
      {1366, 771, PictureLayout::planar, false},
  };
  MirrorSliceConverter sliced(4), single(1);
  for (const Case& c : cases) {
    const DecodedPicture picture = gradientPicture(c.width, c.height, c.layout);
    const Converted expected = convertWith(single, picture);
    const Converted actual = convertWith(sliced, picture);
    EXPECT_EQ(differingRows(actual, expected, c.width, c.height), 0) << c.width << "x" << c.height;
    int unwritten = 0;
    for (int row = 0; row < c.height; ++row)
      for (int x = 0; x < c.width; ++x)
        if (actual.pixels[static_cast<std::size_t>(row) * actual.stride + std::size_t{4} * x + 3] != 0xFF)
          ++unwritten;
    EXPECT_EQ(unwritten, 0) << c.width << "x" << c.height;
    if (!c.compareWithReference) continue;
    // The colours are those of the video layer's own converter (which
    // converts its last rows apart, so those are left out here).
    platform::YuvToBgra reference;
    Converted whole;
    whole.stride = c.width * 4;
    whole.pixels = reference.convert(picture);
    EXPECT_EQ(differingRows(actual, whole, c.width, c.height - 4), 0) << c.width << "x" << c.height;
  }
}

TEST(MirrorSliceConverter, ABadPictureThrowsAndTheConverterGoesOn) {
  MirrorSliceConverter sliced(3);
  DecodedPicture broken = gradientPicture(1920, 1080, PictureLayout::planar);
  broken.planes[2] = nullptr;
  Bytes pixels(static_cast<std::size_t>(1920) * 4 * 1080 + MirrorSliceConverter::rowSlack);
  EXPECT_ANY_THROW(sliced.convert(broken, pixels.data(), 1920 * 4));
  EXPECT_NO_THROW(
      sliced.convert(gradientPicture(1920, 1080, PictureLayout::planar), pixels.data(), 1920 * 4));
}

// Paints the sink into an image of `size` (the picture drawn over all of it).
QImage painted(MirrorQtPresentationSink& sink, QSize size, bool* drew = nullptr) {
  QImage target(size, QImage::Format_RGB32);
  target.fill(Qt::black);
  QPainter painter(&target);
  const bool didDraw = sink.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  if (drew) *drew = didDraw;
  return target;
}

bool near(QColor actual, QColor expected) {
  return std::abs(actual.red() - expected.red()) <= 6 && std::abs(actual.green() - expected.green()) <= 6 &&
         std::abs(actual.blue() - expected.blue()) <= 6;
}

TEST(MirrorQtPresentationSink, TheNewestPictureWinsAndIsConvertedOnce) {
  auto sink = MirrorQtPresentationSink::create();
  int waitingReports = 0;
  sink->setPictureWaiting([&] { ++waitingReports; });
  EXPECT_EQ(sink->enqueueImmediately(red()), MirrorPresentationSink::Enqueued::accepted);
  sink->enqueueImmediately(green());
  sink->enqueueImmediately(blue(80, 60));
  QCoreApplication::processEvents();
  EXPECT_EQ(waitingReports, 1);
  EXPECT_EQ(sink->pictureSize(), QSize(80, 60));

  const QImage shown = painted(*sink, QSize(80, 60));
  EXPECT_TRUE(near(shown.pixelColor(40, 30), QColor(0, 0, 255)))
      << shown.pixelColor(40, 30).name().toStdString();
  EXPECT_EQ(sink->paintedPictures(), 1u);

  // Repainting (an exposure, a resize) shows the same picture, scaled,
  // without converting it again.
  const QImage again = painted(*sink, QSize(160, 120));
  EXPECT_TRUE(near(again.pixelColor(150, 110), QColor(0, 0, 255)));
  EXPECT_EQ(sink->paintedPictures(), 1u);

  // The next picture reports again.
  sink->enqueueImmediately(red());
  QCoreApplication::processEvents();
  EXPECT_EQ(waitingReports, 2);
  EXPECT_TRUE(near(painted(*sink, QSize(64, 48)).pixelColor(5, 5), QColor(255, 0, 0)));
}

TEST(MirrorQtPresentationSink, EveryColumnIsShownAtWidthsOutsideTheConvertersBlocks) {
  for (const int width : {1366, 1367, 17, 2}) {
    auto sink = MirrorQtPresentationSink::create();
    sink->enqueueImmediately(red(width, 6));
    const QImage shown = painted(*sink, QSize(width, 6));
    int black = 0;
    for (int row = 0; row < 6; ++row)
      for (int x = 0; x < width; ++x)
        if (!near(shown.pixelColor(x, row), QColor(255, 0, 0))) ++black;
    EXPECT_EQ(black, 0) << width;
  }
}

TEST(MirrorQtPresentationSink, ReadyOncePaintedNotAgainAfterAFlushUntilANewPicture) {
  auto sink = MirrorQtPresentationSink::create();
  std::vector<bool> reports;
  sink->readiness().setObserver([&](bool ready) { reports.push_back(ready); });

  bool drew = true;
  painted(*sink, QSize(64, 48), &drew);
  EXPECT_FALSE(drew) << "nothing to draw before the first picture";
  sink->enqueueImmediately(red());
  EXPECT_FALSE(sink->readiness().isReady()) << "handed over is not yet on screen";
  painted(*sink, QSize(64, 48));
  EXPECT_TRUE(sink->readiness().isReady());

  sink->flush();
  EXPECT_FALSE(sink->readiness().isReady());
  // The last picture stays on screen, but it is not a new one.
  const QImage kept = painted(*sink, QSize(64, 48), &drew);
  EXPECT_TRUE(drew);
  EXPECT_TRUE(near(kept.pixelColor(5, 5), QColor(255, 0, 0)));
  EXPECT_FALSE(sink->readiness().isReady());

  // A picture handed over before a flush is dropped by it.
  sink->enqueueImmediately(green());
  sink->flush();
  EXPECT_TRUE(near(painted(*sink, QSize(64, 48)).pixelColor(5, 5), QColor(255, 0, 0)));
  EXPECT_FALSE(sink->readiness().isReady());

  sink->enqueueImmediately(blue());
  painted(*sink, QSize(64, 48));
  EXPECT_TRUE(sink->readiness().isReady());
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST(MirrorQtPresentationSink, AReportPostedForASinkThatWentIsDropped) {
  int waitingReports = 0;
  {
    auto sink = MirrorQtPresentationSink::create();
    sink->setPictureWaiting([&] { ++waitingReports; });
    sink->enqueueImmediately(red());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(waitingReports, 0);
}

}  // namespace
}  // namespace velmoria
