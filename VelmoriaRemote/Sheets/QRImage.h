#pragma once

#include <QString>
#include <QWidget>

namespace velmoria {

// Draws a text as a QR code, scaled to fit the widget while keeping its
// aspect ratio, without smoothing (each module stays a sharp square).
// Nothing is drawn when the text has no code. The image is made anew on
// each paint.
class QRImage : public QWidget {
  Q_OBJECT

 public:
  explicit QRImage(QString text = {}, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(QString text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace velmoria
