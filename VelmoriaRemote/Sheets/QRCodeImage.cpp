#include "VelmoriaRemote/Sheets/QRCodeImage.h"

#include <qrencode.h>

#include <memory>

namespace velmoria {

namespace {

// The white border readers need around the code, in modules.
constexpr int quietZone = 4;

struct QRcodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QImage> makeQRCodeImage(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // 8-bit data takes the bytes as they are (no terminator needed); version 0
  // lets the encoder pick the smallest symbol that holds them.
  std::unique_ptr<QRcode, QRcodeFree> code(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
  if (!code) return std::nullopt;

  const int modules = code->width;
  const int side = modules + 2 * quietZone;
  QImage image(side, side, QImage::Format_Grayscale8);
  if (image.isNull()) return std::nullopt;
  image.fill(0xFF);
  for (int y = 0; y < modules; ++y) {
    uchar* row = image.scanLine(y + quietZone);
    for (int x = 0; x < modules; ++x) {
      // The lowest bit of each module's byte says whether it is dark.
      if (code->data[y * modules + x] & 1) row[x + quietZone] = 0;
    }
  }
  return image;
}

}  // namespace velmoria
