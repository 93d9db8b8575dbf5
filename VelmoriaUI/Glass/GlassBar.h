#pragma once

#include "VelmoriaUI/Tokens/VelColor.h"

#include <QAbstractButton>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace velmoria::ui {

// A pane of glass behind a control or a row of controls: a translucent
// light (or, in the dark appearance, smoky) surface with a hairline rim and
// a highlight along its top, brighter under the pointer and darker while
// pressed. The window's own content shows through it.
class GlassBar : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { capsule, circle };

  struct State {
    bool hovered = false;
    bool pressed = false;
  };

  // Glass of `shape` behind `content`, which fills the bar.
  GlassBar(QWidget* content, Shape shape, QWidget* parent = nullptr);

  Shape shape() const { return shape_; }

  // Draws glass of `shape` into `bounds`: a circle is the largest that fits
  // (centred), a capsule has fully rounded ends.
  static void paint(QPainter& painter, const QRectF& bounds, Shape shape, VelAppearance appearance,
                    State state);

  // A horizontal group of controls, side by side without spacing, on one
  // capsule of glass.
  class Group;
  // A symbol sized for a glass bar: body-size, medium weight, in a 36-point
  // square.
  class Symbol;

  // A borderless button showing a Symbol of `symbol`, with `label` as its
  // tooltip and accessible name; meant to sit in a Group.
  static QAbstractButton* button(const QString& label, const QString& symbol, std::function<void()> action,
                                 QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
};

class GlassBar::Group : public QWidget {
 public:
  explicit Group(QWidget* parent = nullptr);
  void addControl(QWidget* control);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class GlassBar::Symbol : public QWidget {
 public:
  explicit Symbol(const QString& symbol, QWidget* parent = nullptr);
  const QString& symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
};

}  // namespace velmoria::ui
