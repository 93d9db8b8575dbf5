/*
 * A custom-painted label sizes itself from its text and draws a translucent rounded panel inside a
 * clear margin. sizeHint() and paintEvent() share the padding constants, so the two must change
 * together.
 */
#include "VelmoriaMirrorScreen/Screen/ControlledElsewhereBadge.h"

#include <QPainter>
#include <QPainterPath>

#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

namespace {
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 8;
constexpr int outerPadding = 8;
constexpr qreal cornerRadius = 18;
}  // namespace

ControlledElsewhereBadge::ControlledElsewhereBadge(QWidget* parent)
    : QWidget(parent), text_(screenText("viewingControlledElsewhere")) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(text_);
}

QSize ControlledElsewhereBadge::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, text_);
  // Both paddings count on both sides: text of 100 by 16 gives 148 by 48, and removing the outer
  // margin leaves a panel of 132 by 32.
  return {text.width() + 2 * (horizontalPadding + outerPadding),
          text.height() + 2 * (verticalPadding + outerPadding)};
}

void ControlledElsewhereBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF glass = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
  QPainterPath path;
  path.addRoundedRect(glass, cornerRadius, cornerRadius);
  // Regular glass: a light frosted fill with a hairline edge.
  painter.fillPath(path, QColor(255, 255, 255, 56));
  // The dark fill goes over the light one, so their order affects the blended colour.
  painter.fillPath(path, QColor(28, 28, 30, 150));
  painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
  painter.drawPath(path);
  painter.setPen(QColor(0xF5, 0xF5, 0xF7));
  painter.drawText(glass, Qt::AlignCenter, text_);
}

}  // namespace velmoria::screen
