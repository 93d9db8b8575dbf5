/*
 * Draws a rounded card in three layers: the container fills the card, the content lies on it at
 * full size, and StageEdge is kept on top. The edge reads the container's radius and surround
 * colour, hides the content's square corners by painting over them, then adds a hairline in the
 * light appearance or a soft shade otherwise. Both painted layers take their outline from
 * cardShape(), so they line up.
 */
#include "VelmoriaUI/Shell/StageContainer.h"

#include "VelmoriaUI/Paint/VelBlur.h"
#include "VelmoriaUI/Shell/ShellFloor.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

// The dark appearance's shade: a 3-point stroke, blurred by 3, a point low.
constexpr double shadeWidth = 3;
constexpr double shadeBlur = 3;
constexpr double shadeDrop = 1;
constexpr double edgeOpacity = 0.1;

QPainterPath cardShape(const QRectF& bounds, double radius) {
  // Limits the radius to half the shorter side: a card 100 by 20 with radius 26 gets 10.
  const double r = std::min({radius, bounds.width() / 2, bounds.height() / 2});
  QPainterPath path;
  path.addRoundedRect(bounds, r, r);
  return path;
}

}  // namespace

StageContainer::StageContainer(double radius, QWidget* content, QWidget* parent)
    : QWidget(parent), radius_(radius), content_(content), surround_(SidebarGlass::color()) {
  if (content_) content_->setParent(this);
  edge_ = new StageEdge(this);
}

void StageContainer::setSurround(VelColor color) {
  surround_ = color;
  edge_->update();
}

void StageContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
  edge_->setGeometry(rect());
  edge_->raise();
}

bool StageContainer::event(QEvent* event) {
  // Content added later must not cover the edge.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
    // Reparenting the content in the constructor sends ChildAdded before the edge is created,
    // hence the check.
    if (edge_) edge_->raise();
  }
  return QWidget::event(event);
}

void StageContainer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(cardShape(rect(), radius_), Vel::Palette::stage.resolve(this));
}

StageEdge::StageEdge(StageContainer* card) : QWidget(card), card_(card) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void StageEdge::paintEvent(QPaintEvent*) {
  const QRectF bounds(rect());
  const QPainterPath shape = cardShape(bounds, card_->radius_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath corners;
  corners.addRect(bounds);
  corners = corners.subtracted(shape);
  painter.fillPath(corners, card_->surround_.resolve(this));

  if (appearanceOf(this) == VelAppearance::light) {
    // An inner border: the hairline lies just inside the edge.
    painter.setClipPath(shape);
    painter.strokePath(cardShape(bounds.adjusted(0.5, 0.5, -0.5, -0.5), card_->radius_ - 0.5),
                       QPen(rgbColor(0x000000, edgeOpacity), 1));
    return;
  }
  // The soft shade is blurred once per size and kept.
  const double ratio = std::max(devicePixelRatioF(), std::abs(painter.deviceTransform().m11()));
  if (shade_.size != size() || shade_.ratio != ratio) {
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // Scoped so that the painter ends before blurImage() works on the image.
      QPainter shadePainter(&image);
      shadePainter.setRenderHint(QPainter::Antialiasing);
      shadePainter.scale(ratio, ratio);
      // The stroke reaches 1.5 to each side of the outline; lowered by 1, it covers 2.5 inside the
      // top edge but only 0.5 inside the bottom, before the blur.
      shadePainter.translate(0, shadeDrop);
      shadePainter.strokePath(shape, QPen(rgbColor(0x000000, edgeOpacity), shadeWidth));
    }
    blurImage(image, shadeBlur * ratio);
    // Comes after the blur, which spreads the stroke past the outline.
    clipImage(image, QTransform::fromScale(ratio, ratio).map(shape));
    // Set only now: a painter on an image that has a ratio scales by itself, which would add to
    // the scaling above.
    image.setDevicePixelRatio(ratio);
    shade_ = Shade{size(), ratio, QPixmap::fromImage(std::move(image))};
  }
  painter.drawPixmap(0, 0, shade_.pixmap);
}

}  // namespace velmoria::ui
