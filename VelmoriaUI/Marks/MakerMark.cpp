/*
 * Draws a maker's mark centred in a square that grows with the environment's icon scale. The
 * static functions hold the arithmetic: the frame size feeds the size hint, the glyph size feeds
 * the painting, and both read the scale when asked, so no scaled size is stored.
 */
#include "VelmoriaUI/Marks/MakerMark.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Marks/VelAssets.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace velmoria::ui {

namespace {

// A form row's leading slot, and the picture's share of it.
constexpr double agentSide = 28;
constexpr double glyphShare = 22.6 / 28;
// The chat mark's drawing has more air around it.
constexpr double parleyEnlargement = 1.2;

}  // namespace

MakerMark::MakerMark(Maker maker, double side, QWidget* parent)
    : QWidget(parent), maker_(maker), side_(side) {
  installVelAccessibility();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

MakerMark::MakerMark(SupportedAgent agent, QWidget* parent) : MakerMark(makerOf(agent), agentSide, parent) {}

MakerMark::Maker MakerMark::makerOf(SupportedAgent agent) {
  // Every agent other than quill maps to ledger, so a new agent needs its own case here.
  return agent == SupportedAgent::quill ? Maker::quill : Maker::ledger;
}

double MakerMark::frameSide(double side, double scale) {
  return side * scale;
}

double MakerMark::glyphSide(Maker maker, double side, double scale) {
  const double glyph = side * scale * glyphShare;
  // At side 28 and scale 1 a glyph gets 22.6, and parley 22.6 × 1.2 = 27.12, which still fits the
  // frame.
  return maker == Maker::parley ? glyph * parleyEnlargement : glyph;
}

QString MakerMark::assetName(Maker maker) {
  switch (maker) {
    case Maker::quill:
      return QStringLiteral("Quill");
    case Maker::ledger:
      return QStringLiteral("Ledger");
    case Maker::parley:
      return QStringLiteral("Parley");
  }
  return {};
}

QSize MakerMark::sizeHint() const {
  // Rounds up so the frame is not cut, but forgives floating-point noise: 35.0000001 gives 35, not
  // 36.
  const int side = int(std::ceil(frameSide(side_, VelEnvironment::formIconScale(this)) - 0.001));
  return QSize(side, side);
}

bool MakerMark::event(QEvent* event) {
  // A new parent can bring a different icon scale, so layouts must ask for the size hint again.
  if (event->type() == VelEnvironment::changed() || event->type() == QEvent::ParentChange) updateGeometry();
  return QWidget::event(event);
}

void MakerMark::paintEvent(QPaintEvent*) {
  const double glyph = glyphSide(maker_, side_, VelEnvironment::formIconScale(this));
  const QPointF centre = QRectF(rect()).center();
  const QRectF box(centre - QPointF(glyph, glyph) / 2, QSizeF(glyph, glyph));
  QPainter painter(this);
  std::optional<QColor> tint;
  // Only ledger gets a tint; an empty one leaves a picture in its own colours.
  if (maker_ == Maker::ledger) tint = Vel::Palette::ink.resolve(this);
  VelAssets::paint(painter, assetName(maker_), box, VelAssets::Fit::aspect, tint);
}

AgentMark::AgentMark(SupportedAgent agent, QWidget* parent) : MakerMark(agent, parent), agent_(agent) {}

}  // namespace velmoria::ui
