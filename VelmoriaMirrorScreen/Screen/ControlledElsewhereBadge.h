#pragma once

#include <QWidget>

namespace velmoria::screen {

// The small glass badge over the bottom of the picture that says another
// viewer controls the computer. Clicks go through it to the picture.
class ControlledElsewhereBadge : public QWidget {
  Q_OBJECT
 public:
  explicit ControlledElsewhereBadge(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace velmoria::screen
