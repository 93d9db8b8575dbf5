#pragma once

#include <QAbstractButton>
#include <QUrl>

namespace velmoria::ui {

// A form row that opens a web page: the title (13 points, ink) at the
// leading edge and an "arrow.up.right" symbol (11 points, semibold, in
// tertiary ink) at the trailing edge, padded 14 at the sides, at least 52
// tall: it lines up with MacFormRow inside a section card. A click anywhere
// in the row hands `destination` to the desktop, which opens it with its
// default handler (QDesktopServices::openUrl).
class MacFormLink : public QAbstractButton {
  Q_OBJECT

 public:
  MacFormLink(const QString& title, QUrl destination, QWidget* parent = nullptr);

  const QUrl& destination() const { return destination_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QFont titleFont() const;

  QUrl destination_;
};

}  // namespace velmoria::ui
