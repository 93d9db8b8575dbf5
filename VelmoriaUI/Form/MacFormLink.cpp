/*
 * Draws a form row as a button with an elided title and a trailing arrow, and opens its URL when
 * clicked. The size hint and the painting derive the title font and arrow size from the
 * environment on each call, so a change there needs only a new layout and a repaint.
 */
#include "VelmoriaUI/Form/MacFormLink.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Font/VelSystemFont.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

constexpr double sidePadding = 14;
constexpr double rowMinimumHeight = 52;
// The stack's default spacing between the title and the arrow.
constexpr double spacing = 8;

}  // namespace

MacFormLink::MacFormLink(const QString& title, QUrl destination, QWidget* parent)
    : QAbstractButton(parent), destination_(std::move(destination)) {
  installVelAccessibility();
  setText(title);
  setToolTip(destination_.toDisplayString());
  setCursor(Qt::PointingHandCursor);
  // The fixed vertical policy holds the row at the height of sizeHint(), while its width may vary.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(destination_); });
}

// Shared by sizeHint() and paintEvent(), so the title is measured in the font it is drawn in.
QFont MacFormLink::titleFont() const {
  return VelSystemFontModifier{QFont::Normal, std::nullopt, {13, VelTextStyle::body}}.font(this);
}

QSize MacFormLink::sizeHint() const {
  const QFontMetricsF title(titleFont());
  const double arrow = VelScaledMetric{11, VelTextStyle::body}.value(VelEnvironment::textSize(this));
  // The arrow is allotted 1.2 times its size. At the standard text size a title 100 wide gives 28
  // + 100 + 8 + 13.2 = 149.2, rounded up to 150.
  const double width = 2 * sidePadding + title.horizontalAdvance(text()) + spacing + arrow * 1.2;
  const double height = std::max(rowMinimumHeight, title.height());
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize MacFormLink::minimumSizeHint() const {
  // The title's width is left out because it can be elided; the height stays that of the full
  // hint.
  return QSize(int(2 * sidePadding + spacing), sizeHint().height());
}

bool MacFormLink::event(QEvent* event) {
  if (event->type() == VelEnvironment::changed()) {
    // The text size changes the hint, so the parent layout has to ask for it again.
    updateGeometry();
    update();
  }
  return QAbstractButton::event(event);
}

void MacFormLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.setOpacity(0.6);
  const QRectF bounds(rect());
  const double arrowSize = VelScaledMetric{11, VelTextStyle::body}.value(VelEnvironment::textSize(this));
  // The point lies half the arrow's allotted width inside the side padding: in a row 300 wide with
  // size 11, at 300 - 14 - 6.6 = 279.4.
  const QRectF arrow = VelSymbols::symbolBox(
      QPointF(bounds.width() - sidePadding - arrowSize * 0.6, bounds.center().y()), arrowSize);
  VelSymbols::paint(painter, QStringLiteral("arrow.up.right"), arrow,
                    Vel::Palette::tertiaryInk.resolve(this));

  const QFont font = titleFont();
  painter.setFont(font);
  painter.setPen(Vel::Palette::ink.resolve(this));
  // In a very narrow row the difference can fall below zero, so it is held at 0.
  const double available = std::max(0.0, arrow.left() - spacing - sidePadding);
  painter.drawText(QRectF(sidePadding, 0, available, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font).elidedText(text(), Qt::ElideRight, available));
}

}  // namespace velmoria::ui
