/*
 * Paints a switch whose knob follows position_, a value from 0 (off) to 1 (on) kept apart from the
 * checked state. The checked state changes at once, and position_ then catches up in one of two
 * ways: nextCheckState() animates it after a user's click, and checkStateSet() jumps it when code
 * sets the state. The track colour and the knob's place both come from position_, so they move
 * together.
 */
#include "VelmoriaUI/Form/MacSwitch.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace velmoria::ui {

namespace {

constexpr int trackWidth = 38;
constexpr int trackHeight = 22;
constexpr qreal knobInset = 2;

// Blends each channel in a straight line, alpha included: at t = 0.5, an alpha of 0.09 going to 1
// comes out as 0.545.
QColor mix(const QColor& from, const QColor& to, qreal t) {
  auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
  QColor result;
  result.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                 lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
  return result;
}

// The track when off: a faint wash of ink over the card.
QColor offTrack(VelAppearance appearance) {
  return appearance == VelAppearance::dark ? rgbColor(0xFFFFFF, 0.16) : rgbColor(0x000000, 0.09);
}

}  // namespace

MacSwitch::MacSwitch(const QString& title, QWidget* parent)
    : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
  installVelAccessibility();
  setCheckable(true);
  setText(title);
  setAccessibleName(title);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    position_ = value.toReal();
    update();
  });
  // QVariantAnimation emits finished() only on reaching its end, so a slide cut short by jump() or
  // by another click does not report settled().
  connect(animation_, &QVariantAnimation::finished, this, &MacSwitch::settled);
}

MacSwitch::~MacSwitch() {
  // The animation is a child object and outlives this class's members during destruction, so it is
  // stopped while they still exist.
  animation_->stop();
}

void MacSwitch::setOn(bool on) {
  setChecked(on);
}

bool MacSwitch::isAnimating() const {
  return animation_->state() == QAbstractAnimation::Running;
}

QSize MacSwitch::sizeHint() const {
  return QSize(trackWidth, trackHeight);
}

void MacSwitch::jump() {
  animation_->stop();
  position_ = isChecked() ? 1 : 0;
  update();
}

void MacSwitch::checkStateSet() {
  // Set from code (or the accessibility toggle): no slide.
  QAbstractButton::checkStateSet();
  jump();
}

void MacSwitch::nextCheckState() {
  // Flips the state first, so isChecked() below gives the target. While Qt handles a mouse or
  // Space click it does not call checkStateSet(), and position_ still holds the knob's old place.
  // A click() from code does call it, so start and end are then equal and nothing slides.
  QAbstractButton::nextCheckState();
  const VelAnimation motion = Vel::Motion::panel(VelEnvironment::reduceMotion(this));
  animation_->stop();
  // Starting from the present position lets a second click turn the knob around midway, from 0.4
  // back to 0, say, without a leap. Both ends must be of the same type for QVariantAnimation to
  // interpolate, hence 1.0 and 0.0.
  animation_->setStartValue(position_);
  animation_->setEndValue(isChecked() ? 1.0 : 0.0);
  animation_->setDuration(motion.milliseconds());
  animation_->setEasingCurve(motion.easingCurve());
  animation_->start();
}

bool MacSwitch::hitButton(const QPoint& pos) const {
  return rect().contains(pos);
}

void MacSwitch::paintEvent(QPaintEvent*) {
  const VelAppearance appearance = appearanceOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);

  const QRectF track(QPointF((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0),
                     QSizeF(trackWidth, trackHeight));
  const qreal radius = trackHeight / 2.0;
  const QColor on = Vel::Palette::green.resolve(appearance);
  painter.setPen(Qt::NoPen);
  painter.setBrush(mix(offTrack(appearance), on, position_));
  painter.drawRoundedRect(track, radius, radius);

  // The knob widens a little while pressed, as a finger flattens it.
  const qreal knob = trackHeight - 2 * knobInset;
  const qreal stretch = isDown() ? 4 : 0;
  // The knob is 22 - 4 = 18 across, so it travels 38 - 4 - 18 = 16, or 12 when pressed and 22
  // wide. Either way its right edge rests at 36 when on, 2 short of the track's end.
  const qreal travel = trackWidth - 2 * knobInset - knob - stretch;
  const QRectF knobRect(track.left() + knobInset + travel * position_, track.top() + knobInset,
                        knob + stretch, knob);
  // The shadow goes down before the knob, which leaves just its rim visible, mostly below.
  painter.setBrush(rgbColor(0x000000, 0.10));
  painter.drawRoundedRect(knobRect.translated(0, 0.75).adjusted(-0.5, -0.25, 0.5, 0.75), knob / 2 + 0.5,
                          knob / 2 + 0.5);
  painter.setBrush(QColor(Qt::white));
  painter.setPen(QPen(rgbColor(0x000000, 0.06), 0.5));
  painter.drawRoundedRect(knobRect, knob / 2, knob / 2);

  if (hasFocus()) {
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.6f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen 2 wide on a path inset by 1 has its outer edge on the track's edge, so the ring is not
    // clipped by a widget of exactly the track's size.
    painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }
}

}  // namespace velmoria::ui
