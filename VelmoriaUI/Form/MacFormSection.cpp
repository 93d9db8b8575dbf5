/*
 * Stacks rows in a card under an optional title line and paints the card behind them.
 * MacFormSection only arranges: its row calls go straight to MacFormCard, whose vertical layout is
 * the one list of rows. Painting depends on that layout too, since paintEvent() reads the geometry
 * of the shown rows to place the separators. Without a title the title members stay null, which
 * setAccessory() tests for.
 */
#include "VelmoriaUI/Form/MacFormSection.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velmoria::ui {

MacFormSection::MacFormSection(std::optional<QString> title, QWidget* parent)
    : QWidget(parent), card_(new MacFormCard(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if (title) {
    titleLine_ = new QWidget(this);
    titleLayout_ = new QHBoxLayout(titleLine_);
    titleLayout_->setContentsMargins(0, 0, 0, 0);
    title_ = new VelLabel(*title, {QFont::Bold, std::nullopt, {12, VelTextStyle::footnote}},
                          Vel::Palette::secondaryInk, titleLine_);
    titleLayout_->addWidget(title_, 0, Qt::AlignVCenter);
    titleLayout_->addStretch(1);
    column->addWidget(titleLine_);
  }
  column->addWidget(card_);
  // Maximum stops the section from growing past its hint, so spare height goes elsewhere.
  // setSizePolicy() copies the policy, so the height-for-width flag has to be set first.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MacFormSection::addRow(QWidget* row) {
  card_->insertRow(card_->rowCount(), row);
}

void MacFormSection::insertRow(int index, QWidget* row) {
  card_->insertRow(index, row);
}

void MacFormSection::setAccessory(QWidget* accessory) {
  // Passing the current accessory again must stop here: going on would delete it and then lay out
  // a dangling pointer. Null gets through when there is an accessory to remove.
  if (!titleLayout_ || accessory == accessory_) return;
  delete accessory_;
  accessory_ = accessory;
  if (accessory_) titleLayout_->addWidget(accessory_, 0, Qt::AlignVCenter);
}

MacFormCard::MacFormCard(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MacFormCard::insertRow(int index, QWidget* row) {
  // QBoxLayout reads a negative index as "append", so the clamp is what sends -1 to the front.
  // With three rows, 9 becomes 3 and appends.
  rows_->insertWidget(std::clamp(index, 0, rows_->count()), row);
  update();
}

int MacFormCard::rowCount() const {
  return rows_->count();
}

QWidget* MacFormCard::rowAt(int index) const {
  QLayoutItem* item = rows_->itemAt(index);
  return item ? item->widget() : nullptr;
}

QList<QWidget*> MacFormCard::shownRows() const {
  QList<QWidget*> result;
  // isHidden() looks at the row's own state, so rows still count while the window around them is
  // not on screen, as isVisible() would not allow.
  for (int i = 0; i < rows_->count(); ++i)
    if (QWidget* row = rowAt(i); row && !row->isHidden()) result << row;
  return result;
}

bool MacFormCard::event(QEvent* event) {
  // Rows shown or hidden move the separators.
  if (event->type() == QEvent::LayoutRequest) update();
  return QWidget::event(event);
}

void MacFormCard::paintEvent(QPaintEvent*) {
  const VelAppearance appearance = appearanceOf(this);
  // Half the shorter side caps the radius: a card 30 high with a radius of 22 is drawn with 15.
  const qreal radius = std::min(VelEnvironment::macFormRadius(this), std::min(width(), height()) / 2.0);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRectF bounds = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(bounds, radius, radius);
  painter.fillPath(shape, Vel::Palette::card.resolve(appearance));

  // Separators lie over the top edge of each row after the first, edge to edge.
  const QList<QWidget*> rows = shownRows();
  for (int i = 1; i < rows.size(); ++i) {
    const QRect r = rows[i]->geometry();
    // The card paints before its child rows, so a row that fills its own top pixel covers this
    // line.
    painter.fillRect(QRect(0, r.top(), width(), 1), Vel::Palette::separator.resolve(appearance));
  }

  // The hairline stays inside the outline: a 1-pixel stroke on the path inset
  // by half a pixel.
  QPainterPath hairline;
  // The radius shrinks with the inset (22 becomes 21.5), which keeps the two curves concentric.
  hairline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.setPen(QPen(Vel::Palette::ink.withOpacity(0.05).resolve(appearance), 1, Qt::SolidLine, Qt::FlatCap,
                      Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(hairline);
}

}  // namespace velmoria::ui
