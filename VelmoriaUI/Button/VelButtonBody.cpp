/*
 * Draws and drives a push button with an animated press and a busy indicator. Input goes to
 * QAbstractButton first; followPress then compares the resulting down state with the one last
 * shown and animates pressedness_, from which each repaint takes its opacity and scale. A primary
 * button's surface is painted by a graphics effect beneath the widget, while for other kinds
 * paintEvent paints it itself. Both paths apply the same opacity and scale, so surface and label
 * move together. Style changes pass through setButtonStyle, which brings effect, animations and
 * size up to date.
 */
#include "VelmoriaUI/Button/VelButtonBody.h"

#include "VelmoriaUI/Button/VelButtonSurface.h"
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

// The small progress indicator and one turn of it.
constexpr double spinnerSide = 16;
constexpr int spinnerTurnMs = 1000;
// At most this many surfaces are kept: at rest and under the pointer, for
// the size the button has now.
constexpr std::size_t keptSurfaces = 2;

}  // namespace

// Paints the primary surface, shadows and all, then the button over it.
// Effects may draw beyond their widget: the bounding rectangle grows by the
// shadows' reach.
class VelButtonSurfaceEffect : public QGraphicsEffect {
 public:
  explicit VelButtonSurfaceEffect(VelButtonBody* body) : QGraphicsEffect(body), body_(body) {}

  QRectF boundingRectFor(const QRectF& rect) const override {
    // The reach depends on the button's scale, so it is asked for each time. Without the extra
    // room the shadows would be cut off at the widget's edge.
    const double margin = VelButtonSurface::margin(body_->scale());
    return rect.adjusted(-margin, -margin, margin, margin);
  }

 protected:
  void draw(QPainter* painter) override {
    // paintSurface leaves its opacity and transform on the painter. Without the restore they would
    // also act on the widget's own drawing, which applies them itself.
    painter->save();
    body_->paintSurface(*painter);
    painter->restore();
    drawSource(painter);
  }

 private:
  VelButtonBody* body_;
};

VelButtonBody::VelButtonBody(const QString& label, VelButtonStyle style, QWidget* parent)
    : QAbstractButton(parent),
      style_(style),
      press_(new QVariantAnimation(this)),
      spinner_(new QVariantAnimation(this)) {
  setText(label);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  connect(press_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pressedness_ = value.toDouble();
    update();
  });
  spinner_->setStartValue(0.0);
  spinner_->setEndValue(360.0);
  spinner_->setDuration(spinnerTurnMs);
  // -1 repeats without end, so the spinner runs until updateSpinner or the destructor stops it.
  spinner_->setLoopCount(-1);
  connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    spin_ = value.toDouble();
    update();
  });
  // The widget isn't visible yet, so even a busy button starts no animation here; the Show event
  // does that.
  updateSpinner();
  useEffect();
}

VelButtonBody::~VelButtonBody() {
  // The animations are child objects, deleted by the base class after this class's members are
  // gone. Stopping them first keeps their callbacks from running that late.
  press_->stop();
  spinner_->stop();
}

void VelButtonBody::setButtonStyle(const VelButtonStyle& style) {
  // Setting an equal style costs nothing, so setBusy may be called repeatedly with the same value.
  if (style_ == style) return;
  style_ = style;
  useEffect();
  // Whether a held button looks pressed depends on the style too, so a change can start or undo
  // the press without any input. It has to come after style_ is assigned.
  followPress();
  updateSpinner();
  updateGeometry();
  update();
}

void VelButtonBody::setBusy(bool busy) {
  VelButtonStyle style = style_;
  style.busy = busy;
  setButtonStyle(style);
}

void VelButtonBody::useEffect() {
  const bool primary = style_.kind == VelButtonStyle::Kind::primary;
  if (primary && !effect_) {
    effect_ = new VelButtonSurfaceEffect(this);
    setGraphicsEffect(effect_);
  } else if (!primary && effect_) {
    // Qt deletes the effect when another, or none, is set, so the pointer must be cleared with it;
    // paintEvent also reads it to decide who paints the surface.
    setGraphicsEffect(nullptr);
    effect_ = nullptr;
  }
}

double VelButtonBody::scale() const {
  return VelEnvironment::velScale(this);
}

QFont VelButtonBody::labelFont() const {
  return VelButtonStyle::font(scale()).font(this);
}

double VelButtonBody::currentOpacity() const {
  const auto motion =
      VelEnvironment::reduceMotion(this) ? VelButtonStyle::Motion::reduced : VelButtonStyle::Motion::full;
  return style_.opacity(isEnabled(), motion, pressedness_);
}

double VelButtonBody::currentScale() const {
  return VelButtonStyle::pressScale(pressedness_, VelEnvironment::reduceMotion(this));
}

QSize VelButtonBody::sizeHint() const {
  const VelButtonStyle::Metrics m = VelButtonStyle::metrics(scale());
  const QFontMetricsF metrics(labelFont());
  const QRectF text = metrics.boundingRect(QRectF(), Qt::AlignCenter, this->text());
  double width = text.width();
  double height = text.height();
  // Must match contentWidth in paintEvent, or the indicator and label would no longer fit between
  // the paddings.
  if (style_.busy) {
    width += spinnerSide + m.spacing;
    height = std::max(height, spinnerSide);
  }
  width += 2 * m.horizontalPadding;
  height = std::max(height + 2 * m.verticalPadding, m.minimumHeight);
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// Decides which pointer positions can press the button. A busy button has none, and the corners
// outside the rounded shape don't count. The added half tests a pixel's centre: pixel (0, 0) is
// tried at (0.5, 0.5).
bool VelButtonBody::hitButton(const QPoint& pos) const {
  if (style_.busy) return false;
  return VelButtonSurface::shape(rect(), VelButtonStyle::metrics(scale()).radius)
      .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void VelButtonBody::followPress() {
  const bool pressed = style_.showsPressed(isDown());
  // Mouse moves arrive in quick succession; only a change of the shown state may restart the
  // animation.
  if (pressed == shownPressed_) return;
  shownPressed_ = pressed;
  press_->stop();
  // Starts from where the last animation got to: let go at 0.4, the button eases from 0.4 to 0
  // without first jumping to 1.
  press_->setStartValue(pressedness_);
  press_->setEndValue(pressed ? 1.0 : 0.0);
  press_->setDuration(Vel::Motion::press.milliseconds());
  press_->setEasingCurve(Vel::Motion::press.easingCurve());
  press_->start();
}

void VelButtonBody::updateSpinner() {
  // A hidden busy button doesn't keep its animation running; the Show and Hide events call this
  // again.
  const bool spinning = style_.busy && isVisible();
  if (spinning && spinner_->state() != QAbstractAnimation::Running) spinner_->start();
  if (!spinning) spinner_->stop();
}

void VelButtonBody::mousePressEvent(QMouseEvent* event) {
  QAbstractButton::mousePressEvent(event);
  followPress();
}

// Dragging out of the shape while holding the button lifts it, and dragging back presses it again,
// as the base class updates its down state from hitButton.
void VelButtonBody::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  followPress();
}

void VelButtonBody::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractButton::mouseReleaseEvent(event);
  followPress();
}

void VelButtonBody::keyPressEvent(QKeyEvent* event) {
  // hitButton covers only the pointer, so keys are turned away separately. Ignoring the event
  // offers it to the parent widget.
  if (style_.busy) {
    event->ignore();
    return;
  }
  QAbstractButton::keyPressEvent(event);
  followPress();
}

void VelButtonBody::keyReleaseEvent(QKeyEvent* event) {
  if (style_.busy) {
    event->ignore();
    return;
  }
  QAbstractButton::keyReleaseEvent(event);
  followPress();
}

bool VelButtonBody::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
      hovering_ = true;
      update();
      break;
    case QEvent::HoverLeave:
      hovering_ = false;
      update();
      break;
    case QEvent::Show:
    case QEvent::Hide:
      updateSpinner();
      break;
    case QEvent::FontChange:
    case QEvent::ParentChange:
      updateGeometry();
      break;
    default:
      if (event->type() == VelEnvironment::changed()) {
        updateGeometry();
        update();
      }
      break;
  }
  // The base class has to handle the event first, since followPress reads the down state it
  // leaves.
  const bool result = QAbstractButton::event(event);
  // The button may have been let go by a focus change or a disabling.
  if (event->type() == QEvent::FocusOut || event->type() == QEvent::EnabledChange) followPress();
  return result;
}

// Finds or renders the surface for a key. The result is a reference into the cache, to be used
// before the next call, which may drop or move entries.
const VelButtonBody::CachedSurface& VelButtonBody::surface(const SurfaceKey& key) {
  for (const CachedSurface& cached : surfaces_)
    if (cached.key == key) return cached;
  // A new size (or scale, or appearance) makes the old ones useless.
  std::erase_if(surfaces_, [&](const CachedSurface& cached) {
    // Hovering is deliberately not compared: the resting and hovered surfaces of one size stay
    // side by side, so moving the pointer in and out renders each just once.
    return cached.key.size != key.size || cached.key.scale != key.scale || cached.key.ratio != key.ratio ||
           cached.key.appearance != key.appearance;
  });
  if (surfaces_.size() >= keptSurfaces) surfaces_.erase(surfaces_.begin());
  VelButtonSurface::Image image =
      VelButtonSurface::primary(key.size, key.scale, key.appearance, key.hovering, key.ratio);
  // Counts real renderings; a surface found in the cache returns before this.
  ++surfaceRenders_;
  surfaces_.push_back(CachedSurface{key, QPixmap::fromImage(std::move(image.image)), image.margin});
  return surfaces_.back();
}

void VelButtonBody::paintSurface(QPainter& painter) {
  const double s = scale();
  const VelAppearance appearance = appearanceOf(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Pixels per point where the painter draws: the device's own ratio, or the
  // scale of a painter redirected into a denser image (QWidget::render).
  const double ratio = std::max(devicePixelRatioF(), std::abs(painter.deviceTransform().m11()));
  painter.setOpacity(currentOpacity());
  const QPointF centre = QRectF(rect()).center();
  const double pressScale = currentScale();
  // Scales about the centre and not the top left corner. For a button 200 wide at a scale of 0.9,
  // the left edge moves from 0 to 10 and the right one from 200 to 190.
  painter.translate(centre);
  painter.scale(pressScale, pressScale);
  painter.translate(-centre);
  if (style_.kind == VelButtonStyle::Kind::primary) {
    const CachedSurface& cached = surface(SurfaceKey{size(), s, ratio, appearance, hovering_});
    // The image includes the shadows' margin on each side, so it starts that far outside the
    // widget: with a margin of 12, at (-12, -12).
    painter.drawPixmap(QPointF(-cached.margin, -cached.margin), cached.pixmap);
  } else {
    VelButtonSurface::paintSecondary(painter, QRectF(rect()), s, appearance);
  }
}

void VelButtonBody::paintEvent(QPaintEvent*) {
  const double s = scale();
  const VelButtonStyle::Metrics m = VelButtonStyle::metrics(s);
  const VelAppearance appearance = appearanceOf(this);
  QPainter painter(this);
  // The primary surface comes from the effect, under this.
  if (!effect_) {
    // Without saving and restoring, the press scale set below would multiply the one from
    // paintSurface: 0.9 would become 0.81.
    painter.save();
    paintSurface(painter);
    painter.restore();
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(currentOpacity());
  const QPointF centre = QRectF(rect()).center();
  const double pressScale = currentScale();
  painter.translate(centre);
  painter.scale(pressScale, pressScale);
  painter.translate(-centre);

  // The content: indicator and label, centred as one line of items.
  const QColor label = VelButtonStyle::labelColor(style_.kind).resolve(appearance);
  const QFont font = labelFont();
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const QRectF textBox = metrics.boundingRect(QRectF(), Qt::AlignCenter, text());
  const double contentWidth = textBox.width() + (style_.busy ? spinnerSide + m.spacing : 0);
  // Example: with the centre at 100, a label 60 wide and a spacing of 8, the content is 84 wide
  // and starts at 58; the label then runs from 82 to 142.
  double x = centre.x() - contentWidth / 2;
  if (style_.busy) {
    const QRectF spinner(x, centre.y() - spinnerSide / 2, spinnerSide, spinnerSide);
    QColor track = label;
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(spinner.adjusted(1.5, 1.5, -1.5, -1.5));
    painter.setPen(QPen(label, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, anticlockwise. The minus sign makes the quarter arc
    // turn clockwise: at spin_ 90 it starts at -1440, a quarter turn on.
    painter.drawArc(spinner.adjusted(1.5, 1.5, -1.5, -1.5), int(-spin_ * 16), 90 * 16);
    x += spinnerSide + m.spacing;
  }
  painter.setPen(label);
  painter.drawText(QRectF(x, centre.y() - textBox.height() / 2, textBox.width(), textBox.height()),
                   Qt::AlignCenter, text());
}

}  // namespace velmoria::ui
