/*
 * Keeps only the text and encodes it while painting, so setText() has no image to renew and just
 * asks for a repaint.
 */
#include "VelmoriaRemote/Sheets/QRImage.h"

#include <QPainter>

#include "VelmoriaRemote/Sheets/QRCodeImage.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"

namespace velmoria {

QRImage::QRImage(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setAccessibleName(remoteTexts().text("hostQRCodeLabel"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QRImage::setText(QString text) {
  if (text == text_) return;
  text_ = std::move(text);
  update();
}

void QRImage::paintEvent(QPaintEvent*) {
  const auto image = makeQRCodeImage(text_);
  if (!image || image->isNull()) return;
  // The largest square of whole proportions that fits, centred; scaled
  // without smoothing so each module keeps sharp edges.
  const QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  // Half the leftover space goes on each side: a 29-pixel image in a 200 by 260 widget becomes 200
  // by 200, drawn at x 0, y 30.
  const QRectF target((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(),
                      fitted.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, *image);
}

}  // namespace velmoria
