#pragma once

#include <QTimer>
#include <QWidget>

namespace velmoria::screen {

// A large indeterminate progress indicator: twelve spokes turning, the
// leading one brightest. Turns only while shown.
class LargeSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit LargeSpinner(QWidget* parent = nullptr, int diameter = 32);

  QSize sizeHint() const override;
  int step() const { return step_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  int step_ = 0;
  QTimer timer_;
};

}  // namespace velmoria::screen
