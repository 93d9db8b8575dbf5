/*
 * Draws a sidebar row by hand and, if it has an action, works as a button. The item is the single
 * store: setSelected() changes it, the font and count helpers read it, and sizeHint() and
 * paintEvent() both measure with those helpers, so the sizes agree. Selection, locale and
 * environment changes each ask for a new layout and a repaint, because they can change the text
 * widths.
 */
#include "VelmoriaUI/Shell/SidebarRow.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Font/VelSystemFont.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

constexpr double inset = 10;
constexpr double sidebarSpacing = 8;
constexpr double sidebarRowMinimumHeight = 30;
constexpr double symbolFrame = 18;
constexpr double radius = 8;

}  // namespace

SidebarRow::SidebarRow(Item item, QWidget* parent) : QAbstractButton(parent), item_(std::move(item)) {
  installVelAccessibility();
  setText(item_.title);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (item_.action) {
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { item_.action(); });
  } else {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QString SidebarRow::countText() const {
  // The number wins over countText when both are set; a count of 0 is present and so is shown.
  if (item_.count) return locale().toString(*item_.count);
  return item_.countText.value_or(QString());
}

void SidebarRow::setSelected(bool selected) {
  if (item_.isSelected == selected) return;
  item_.isSelected = selected;
  // Semibold and medium titles differ in width, so the size hint changes along with the look.
  updateGeometry();
  update();
}

QFont SidebarRow::titleFont() const {
  const QFont::Weight weight = item_.isSelected ? QFont::DemiBold : QFont::Medium;
  return VelSystemFontModifier{weight, std::nullopt, {13, VelTextStyle::body}}.font(this);
}

QFont SidebarRow::countFont() const {
  return VelSystemFontModifier{QFont::DemiBold, std::nullopt, {12, VelTextStyle::footnote}}.font(this);
}

double SidebarRow::symbolSize() const {
  return VelScaledMetric{13, VelTextStyle::body}.value(VelEnvironment::textSize(this));
}

QSize SidebarRow::sizeHint() const {
  const QFontMetricsF title(titleFont());
  const QFontMetricsF count(countFont());
  const double symbolWidth = std::max(symbolFrame, symbolSize() * 1.2);
  // A title 100 wide with the symbol at 18 gives 10 + 18 + 8 + 100 + 10 = 146; a count 20 wide
  // adds 8 + 20, for 174.
  double width = inset + symbolWidth + sidebarSpacing + title.horizontalAdvance(item_.title) + inset;
  const QString counted = countText();
  if (!counted.isEmpty()) width += sidebarSpacing + count.horizontalAdvance(counted);
  const double height =
      std::max({sidebarRowMinimumHeight, double(title.height()), double(count.height()), symbolSize() * 1.2});
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SidebarRow::minimumSizeHint() const {
  // Leaves out the title and count, 2 * 10 + 18 = 38, so a narrow column can shrink the row and
  // paintEvent() elides the title.
  return QSize(int(2 * inset + symbolFrame), sizeHint().height());
}

bool SidebarRow::hitButton(const QPoint& pos) const {
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  // Tests the pixel's centre against the wash's outline, so a click outside a rounded corner
  // misses: pixel (0, 0) is tested at (0.5, 0.5), about 10.6 from the arc's centre at (8, 8),
  // beyond the radius of 8.
  return hasAction() && shape.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

bool SidebarRow::event(QEvent* event) {
  if (event->type() == QEvent::LocaleChange || event->type() == VelEnvironment::changed()) {
    updateGeometry();
    update();
  }
  return QAbstractButton::event(event);
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  if (item_.isSelected) {
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, Vel::Palette::wash.resolve(this));
  }
  const double middle = bounds.center().y();
  const double symbolWidth = std::max(symbolFrame, symbolSize() * 1.2);
  double x = inset;
  const VelColor symbolColor = item_.isSelected ? Vel::Palette::ink : Vel::Palette::secondaryInk;
  VelSymbols::paint(painter, item_.symbol,
                    VelSymbols::symbolBox(QPointF(x + symbolWidth / 2, middle), symbolSize()),
                    symbolColor.resolve(this));
  x += symbolWidth + sidebarSpacing;

  // The count is placed first and takes its full width; the title gets the rest. In a row 146 wide
  // with the symbol at 18, a count 20 wide runs from 116 to 136 and leaves the title 108 - 36 =
  // 72.
  double right = bounds.width() - inset;
  const QString counted = countText();
  if (!counted.isEmpty()) {
    const QFont font = countFont();
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(counted);
    painter.setFont(font);
    painter.setPen(item_.countTone.value_or(Vel::Palette::tertiaryInk).resolve(this));
    painter.drawText(QRectF(right - width, 0, width, bounds.height()), Qt::AlignVCenter | Qt::AlignRight,
                     counted);
    right -= width + sidebarSpacing;
  }
  const QFont font = titleFont();
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(Vel::Palette::ink.resolve(this));
  const double available = std::max(0.0, right - x);
  painter.drawText(QRectF(x, 0, available, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(item_.title, Qt::ElideRight, available));
}

}  // namespace velmoria::ui
