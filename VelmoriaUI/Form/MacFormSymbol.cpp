/*
 * Draws a named symbol centred in a square, both scaled by the environment's form icon scale. The
 * two public classes share one protected constructor and differ only in the glyph size they pass
 * to it. Scale and colour are looked up when needed and not stored, so a change of scale calls for
 * a new layout pass, which event() requests.
 */
#include "VelmoriaUI/Form/MacFormSymbol.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QPainter>

#include <cmath>

namespace velmoria::ui {

namespace {

constexpr qreal frameSide = 28;
constexpr qreal symbolGlyph = 19;
constexpr qreal pictureGlyph = 22.6;

}  // namespace

MacFormSymbol::MacFormSymbol(const QString& name, QWidget* parent)
    : MacFormSymbol(name, std::nullopt, symbolGlyph, parent) {}

MacFormSymbol::MacFormSymbol(const QString& name, const QString& label, QWidget* parent)
    : MacFormSymbol(name, label, symbolGlyph, parent) {}

MacFormSymbol::MacFormSymbol(const QString& name, std::optional<QString> label, qreal glyph, QWidget* parent)
    : QWidget(parent), name_(name), label_(std::move(label)), glyph_(glyph) {
  // The factory has to be in place before Qt first asks for this widget's accessible interface.
  installVelAccessibility();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Reads the member, since the parameter has been moved from by now.
  setAccessibleName(label_.value_or(QString()));
}

QSize MacFormSymbol::sizeHint() const {
  // Rounds up so the frame is not cut: 28 × 1.1 = 30.8 gives 31. Taking off 0.001 first keeps a
  // product that floating point leaves a hair above a whole number, such as 35, from becoming 36.
  const int side = int(std::ceil(frameSide * VelEnvironment::formIconScale(this) - 0.001));
  return QSize(side, side);
}

bool MacFormSymbol::event(QEvent* event) {
  // The new parent may bring another scale, so the layout has to ask for sizeHint() again.
  if (event->type() == VelEnvironment::changed() || event->type() == QEvent::ParentChange) updateGeometry();
  return QWidget::event(event);
}

void MacFormSymbol::paintEvent(QPaintEvent*) {
  const qreal scale = VelEnvironment::formIconScale(this);
  const QPointF centre = QRectF(rect()).center();
  // At scale 1.5 a symbol of 19 is drawn at 28.5 inside a frame of 42.
  const qreal glyph = glyph_ * scale;
  // The symbols are square drawings, so "as large as fits" and "at this
  // size" are the same box; a picture is simply the larger of the two.
  const QRectF box = VelSymbols::symbolBox(centre, glyph);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  VelSymbols::paint(painter, name_, box, Vel::Palette::ink.resolve(this));
}

MacFormPicture::MacFormPicture(const QString& name, QWidget* parent)
    : MacFormSymbol(name, std::nullopt, pictureGlyph, parent) {}

MacFormPicture::MacFormPicture(const QString& name, const QString& label, QWidget* parent)
    : MacFormSymbol(name, label, pictureGlyph, parent) {}

}  // namespace velmoria::ui
