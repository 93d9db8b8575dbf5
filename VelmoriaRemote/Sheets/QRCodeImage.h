#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace velmoria {

// The QR code of `text` (its UTF-8 bytes, 8-bit mode, correction level M):
// one pixel per module, black on white, with a white quiet zone of four
// modules on every side. None when the text cannot be encoded (too long).
std::optional<QImage> makeQRCodeImage(const QString& text);

}  // namespace velmoria
