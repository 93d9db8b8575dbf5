#pragma once

#include <QAbstractButton>

#include <functional>

namespace velmoria::ui {

// The small round button at the trailing end of a form row: the symbol at
// 13 points (scaled with the text size, medium weight) in ink, on a
// 28-point circle of glass. The label is its tooltip and accessible name.
//
// It reacts within a circle 8 points larger on every side than the one it
// draws, so a click that just misses the glass still lands, unless that
// point belongs to another control. It keeps its 28-point footprint in
// layouts: the wider reach is caught on its way to the widgets around it.
class RowActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  RowActionButton(const QString& label, const QString& symbol, std::function<void()> action = {},
                  QWidget* parent = nullptr);
  ~RowActionButton() override;

  const QString& label() const { return label_; }
  const QString& symbol() const { return symbol_; }

  // The radius, around the button's centre, within which it reacts.
  static constexpr double reach = 14 + 8;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool withinReach(const QPointF& local) const;
  bool reachShownAt(const QPointF& global) const;
  void forward(QObject* watched, QEvent* event);

  QString label_;
  QString symbol_;
  // A press outside the button's own rectangle was taken over: the rest of
  // that gesture goes to the button too.
  bool tracking_ = false;
};

}  // namespace velmoria::ui
