#pragma once

#include <QScrollArea>

namespace velmoria::ui {

class ScrollEdgeFadeOverlay;

// The scrolling surface of a form window: the canvas colour behind
// everything, no frame, vertical scrolling only, and the content fading out
// over the top 20 points of the viewport. It measures its form's ideal
// height (for the viewport's width) on every layout change and reports it,
// ready for FormWindow::fit().
class FormWindowSurface : public QScrollArea {
  Q_OBJECT

 public:
  explicit FormWindowSurface(QWidget* parent = nullptr);

  // Sets the form the surface scrolls (the surface owns it).
  void setForm(QWidget* form);
  // The form's ideal height at the current viewport width.
  double contentHeight() const;
  ScrollEdgeFadeOverlay* fade() const { return fade_; }

 signals:
  void contentHeightChanged(double height);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void measure();

  ScrollEdgeFadeOverlay* fade_;
  double reported_ = -1;
};

// Gives an existing scroll area the form window's look: the canvas behind
// it, no frame and the 20-point top fade.
ScrollEdgeFadeOverlay* formWindowSurface(QScrollArea* area);

}  // namespace velmoria::ui
