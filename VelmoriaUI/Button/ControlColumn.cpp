/*
 * Works out the width of a bounded column and keeps one child widget centred in it. The box's
 * heightForWidth and place both take the child's width from ControlColumn::width, so the height
 * reported to a layout fits the width the child is then given. Placing runs again on each resize
 * and on each layout request.
 */
#include "VelmoriaUI/Button/ControlColumn.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

ControlColumn ControlColumn::scaled(double factor) {
  return ControlColumn{883 * factor, 20};
}

double ControlColumn::width(double available) const {
  // With a maximum of 883 and margins of 20, 1000 leaves 960 and gives 883; 900 gives 860; 30
  // leaves -10 and gives 0.
  double result = available - 2 * margin;
  // "Not above 0" also catches NaN.
  if (!(result > 0)) result = 0;
  return std::min(result, maximumWidth);
}

ControlColumnBox::ControlColumnBox(QWidget* content, ControlColumn column, QWidget* parent)
    : QWidget(parent), content_(content), column_(column) {
  if (content_) content_->setParent(this);
  // The content may come to depend on its width later (rows added to a
  // stack); asking it each time costs little.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize ControlColumnBox::sizeHint() const {
  if (!content_) return QSize(int(std::ceil(2 * column_.margin)), 0);
  const QSize inner = content_->sizeHint();
  // The limit applies to the content alone: a content hint of 1000 with the same numbers asks for
  // 923.
  const double width = std::min(double(inner.width()), column_.maximumWidth) + 2 * column_.margin;
  return QSize(int(std::ceil(width)), inner.height());
}

QSize ControlColumnBox::minimumSizeHint() const {
  const QSize inner = content_ ? content_->minimumSizeHint() : QSize(0, 0);
  // The content's minimum width is left out, so the box can shrink to its margins. A widget
  // without a layout reports a minimum height of -1, hence the 0.
  return QSize(int(std::ceil(2 * column_.margin)), std::max(inner.height(), 0));
}

bool ControlColumnBox::hasHeightForWidth() const {
  return content_ != nullptr;
}

int ControlColumnBox::heightForWidth(int width) const {
  if (!content_) return 0;
  const int inner = int(std::lround(column_.width(width)));
  return content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
}

void ControlColumnBox::place() {
  if (!content_) return;
  const double width = column_.width(this->width());
  const int left = int(std::lround((this->width() - width) / 2));
  content_->setGeometry(left, 0, int(std::lround(width)), height());
}

void ControlColumnBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool ControlColumnBox::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // The content's wishes may have changed while the box kept its size, so no resize event would
    // follow; the outer layout is told and the content placed at once.
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

}  // namespace velmoria::ui
