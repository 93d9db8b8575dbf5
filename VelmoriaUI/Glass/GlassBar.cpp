/*
 * Paints glass in layers, from shadow to rim, through one static routine that the bar and the
 * group both use for their background. Their layouts hold the controls without margins, and since
 * Qt paints a parent before its children, the controls appear on top of the glass. The symbol
 * widget and the borderless button draw no glass of their own: each centres a symbol, scaled with
 * the text size, in a square of fixed size.
 */
#include "VelmoriaUI/Glass/GlassBar.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Font/VelTextStyle.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include <algorithm>

namespace velmoria::ui {

namespace {

// The body text style's size at the standard text size.
constexpr double bodySize = 17;

class GlassSymbolButton : public QAbstractButton {
 public:
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): button()'s (label, symbol), passed on
  GlassSymbolButton(const QString& label, const QString& symbol, QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol) {
    setToolTip(label);
    setAccessibleName(label);
    // The text is never painted, since paintEvent draws the symbol alone.
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    return QSize(int(Vel::Layout::glassControl), int(Vel::Layout::glassControl));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.6);
    // Only the symbol follows the text size. At a scale of 1.2 it is drawn at 17 × 1.2 = 20.4,
    // while sizeHint stays the same.
    const double size = bodySize * textScale(VelTextStyle::body, VelEnvironment::textSize(this));
    VelSymbols::paint(painter, symbol_, VelSymbols::symbolBox(QRectF(rect()).center(), size),
                      Vel::Palette::ink.resolve(this));
  }

 private:
  QString symbol_;
};

QPainterPath glassShape(const QRectF& bounds, GlassBar::Shape shape) {
  QPainterPath path;
  if (shape == GlassBar::Shape::circle) {
    // In bounds of 40 by 28 the circle is 28 across, with 6 left free on either side.
    const double side = std::min(bounds.width(), bounds.height());
    path.addEllipse(QRectF(bounds.center() - QPointF(side, side) / 2, QSizeF(side, side)));
  } else {
    // Half the shorter side makes the ends full semicircles: bounds of 79 by 35 give a radius of
    // 17.5.
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    path.addRoundedRect(bounds, radius, radius);
  }
  return path;
}

}  // namespace

void GlassBar::paint(QPainter& painter, const QRectF& bounds, Shape shape, VelAppearance appearance,
                     State state) {
  const bool dark = appearance == VelAppearance::dark;
  // The rim is a pen 1 wide centred on the outline, so half of it falls outside the path. Moving
  // the path in by 0.5 keeps the whole stroke within the bounds.
  const QPainterPath outline = glassShape(bounds.adjusted(0.5, 0.5, -0.5, -0.5), shape);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // A soft contact shadow under the pane.
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgbColor(0x000000, dark ? 0.22 : 0.06));
  // The shadow goes down first, so that the fill covers all but the sliver showing below the pane.
  painter.drawPath(outline.translated(0, 0.75));

  // These are opacities of white. Hovering raises the light pane from 0.78 to 0.90 and the dark
  // one from 0.10 to 0.15, so the cap at 1.0 matters only if the values grow.
  double fill = dark ? 0.10 : 0.78;
  if (state.hovered) fill += dark ? 0.05 : 0.12;
  painter.setBrush(rgbColor(0xFFFFFF, std::min(fill, 1.0)));
  painter.drawPath(outline);

  // Light falls from above: a sheen over the upper half.
  QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
  sheen.setColorAt(0, rgbColor(0xFFFFFF, dark ? 0.10 : 0.45));
  // The sheen ends in transparent white rather than transparent black, so its colour does not turn
  // grey on the way. Past 0.55 of the height it adds nothing.
  sheen.setColorAt(0.55, rgbColor(0xFFFFFF, 0));
  painter.setBrush(sheen);
  painter.drawPath(outline);

  if (state.pressed) {
    // A press darkens the light pane but lightens the dark one, where black would hardly show.
    painter.setBrush(rgbColor(dark ? 0xFFFFFF : 0x000000, dark ? 0.10 : 0.08));
    painter.drawPath(outline);
  }

  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(rgbColor(dark ? 0xFFFFFF : 0x000000, dark ? 0.16 : 0.09), 1));
  painter.drawPath(outline);
  painter.restore();
}

GlassBar::GlassBar(QWidget* content, Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content) layout->addWidget(content);
}

void GlassBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The pane has no press of its own to show, so `pressed` is false here; hovering is read afresh
  // at each paint.
  paint(painter, rect(), shape_, appearanceOf(this), {underMouse(), false});
}

GlassBar::Group::Group(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void GlassBar::Group::addControl(QWidget* control) {
  // The layout takes the control in at the right end and makes the group its parent, so call order
  // is display order.
  layout()->addWidget(control);
}

void GlassBar::Group::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  GlassBar::paint(painter, rect(), Shape::capsule, appearanceOf(this), {});
}

GlassBar::Symbol::Symbol(const QString& symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GlassBar::Symbol::sizeHint() const {
  return QSize(int(Vel::Layout::glassControl), int(Vel::Layout::glassControl));
}

void GlassBar::Symbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double size = bodySize * textScale(VelTextStyle::body, VelEnvironment::textSize(this));
  VelSymbols::paint(painter, symbol_, VelSymbols::symbolBox(QRectF(rect()).center(), size),
                    Vel::Palette::ink.resolve(this));
}

QAbstractButton* GlassBar::button(const QString& label, const QString& symbol, std::function<void()> action,
                                  QWidget* parent) {
  auto* result = new GlassSymbolButton(label, symbol, parent);
  // Calling an empty std::function throws, so without an action nothing is connected. The button
  // is also the connection's context, which ends the connection when the button goes.
  if (action)
    QObject::connect(result, &QAbstractButton::clicked, result, [action = std::move(action)] { action(); });
  return result;
}

}  // namespace velmoria::ui
