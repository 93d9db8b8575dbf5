/*
 * Draws a round glass button and lets it react a little beyond its own rectangle. Presses on the
 * button itself arrive as usual and are tested by hitButton. For presses that fall on neighbouring
 * widgets, a filter on the whole application checks distance, visibility and the widget's own
 * claim to clicks, then sends the button a copy in its own coordinates and swallows the original.
 * From that press until a release, the filter hands the button the moves as well, so the press,
 * drag and click logic of QAbstractButton works unchanged.
 */
#include "VelmoriaUI/Glass/RowActionButton.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Font/VelTextStyle.h"
#include "VelmoriaUI/Glass/GlassBar.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace velmoria::ui {

namespace {

constexpr int side = 28;
constexpr double symbolSize = 13;

// Widgets that take clicks themselves keep them, even inside the reach.
bool takesClicks(const QWidget* widget) {
  // Accepting focus counts as a claim to clicks, which covers text fields and the like that are
  // not buttons.
  return qobject_cast<const QAbstractButton*>(widget) || widget->focusPolicy() != Qt::NoFocus;
}

}  // namespace

// (label, symbol) in the order GlassBar::button takes them; a label given as
// the symbol draws the unknown-symbol box and warns, so a swap shows at once.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): (label, symbol) as in GlassBar::button
RowActionButton::RowActionButton(const QString& label, const QString& symbol, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), label_(label), symbol_(symbol) {
  setText(label);
  setToolTip(label);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint the button when the pointer enters or leaves, which the hover state in
  // paintEvent relies on.
  setAttribute(Qt::WA_Hover);
  if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
  qApp->installEventFilter(this);
}

// Out of the application's filters before the button is half gone.
RowActionButton::~RowActionButton() {
  qApp->removeEventFilter(this);
}

QSize RowActionButton::sizeHint() const {
  return QSize(side, side);
}

bool RowActionButton::withinReach(const QPointF& local) const {
  const QPointF offset = local - QRectF(rect()).center();
  // With a 28-unit square the centre is (14, 14). A point at (-8, 14) is exactly 22 away and still
  // counts, while (-2, -2) is about 22.6 away and does not.
  return std::hypot(offset.x(), offset.y()) <= reach;
}

bool RowActionButton::hitButton(const QPoint& pos) const {
  // An integer position names a pixel's top left corner, so half a unit is added to measure from
  // the pixel's middle.
  return withinReach(QPointF(pos) + QPointF(0.5, 0.5));
}

// The reach is shown only where the button's window and the viewports it
// scrolls in show it.
bool RowActionButton::reachShownAt(const QPointF& global) const {
  const QWidget* window = this->window();
  // The outer check comes first; the loop then needs to look only at ancestors below the window.
  if (!QRectF(window->mapToGlobal(QPointF(0, 0)), QSizeF(window->size())).contains(global)) return false;
  for (const QWidget* w = parentWidget(); w && w != window; w = w->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    // Only the viewport clips the scrolled content, so other ancestors are passed over. With
    // nested scroll areas, the point must lie in every viewport on the way up.
    if (area && area->viewport() == w &&
        !QRectF(w->mapToGlobal(QPointF(0, 0)), QSizeF(w->size())).contains(global))
      return false;
  }
  return true;
}

void RowActionButton::forward(QObject*, QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF local = mapFromGlobal(mouse->globalPosition());
  // The copy keeps the global position, buttons and modifiers; only the local position changes, as
  // the original was relative to another widget.
  QMouseEvent mapped(mouse->type(), local, local, mouse->globalPosition(), mouse->button(), mouse->buttons(),
                     mouse->modifiers());
  QCoreApplication::sendEvent(this, &mapped);
}

bool RowActionButton::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return false;
  auto* target = qobject_cast<QWidget*>(watched);
  // Events for the button itself pass through, including the copies sent by forward, which come
  // back through this filter. Without this check a forwarded event would be forwarded again
  // without end.
  if (!target || target == this) return false;

  if (tracking_) {
    // Cleared before the release is forwarded, because that may run the click action, and an event
    // loop opened there must not find the gesture still held.
    if (type == QEvent::MouseButtonRelease) tracking_ = false;
    forward(watched, event);
    return true;
  }
  // The second press of a quick pair arrives as a double click, so it has to start a gesture too.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Another window, such as a dialog lying over this one, keeps its clicks even within the reach.
  if (mouse->button() != Qt::LeftButton || !isEnabled() || !isVisible() || target->window() != window())
    return false;
  if (!withinReach(mapFromGlobal(mouse->globalPosition())) || !reachShownAt(mouse->globalPosition()))
    return false;
  if (takesClicks(target)) return false;
  tracking_ = true;
  forward(watched, event);
  return true;
}

void RowActionButton::paintEvent(QPaintEvent*) {
  const VelAppearance appearance = appearanceOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The opacity stays set on the painter, so it dims the glass and the symbol alike.
  if (!isEnabled()) painter.setOpacity(0.4);
  const QRectF bounds(rect());
  GlassBar::paint(painter, bounds, GlassBar::Shape::circle, appearance,
                  {underMouse() && isEnabled(), isDown()});
  const double size = symbolSize * textScale(VelTextStyle::body, VelEnvironment::textSize(this));
  VelSymbols::paint(painter, symbol_, VelSymbols::symbolBox(bounds.center(), size),
                    Vel::Palette::ink.resolve(appearance));
  if (hasFocus()) {
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.6f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
  }
}

}  // namespace velmoria::ui
