/*
 * Keeps a stretch as the last entry of the column and inserts items before it. itemCount() leaves
 * the stretch out, so appending at that index lands just above it.
 */
#include "VelmoriaUI/Form/MacFormStack.h"

#include <QVBoxLayout>

#include <algorithm>

namespace velmoria::ui {

MacFormStack::MacFormStack(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(18);
  column_->addStretch(1);
}

void MacFormStack::addItem(QWidget* item) {
  insertItem(itemCount(), item);
}

void MacFormStack::insertItem(int index, QWidget* item) {
  // The upper bound is the stretch's own index: with two items, 7 becomes 2, and the stretch stays
  // last.
  column_->insertWidget(std::clamp(index, 0, itemCount()), item);
}

// The trailing stretch is not an item.
int MacFormStack::itemCount() const {
  return column_->count() - 1;
}

}  // namespace velmoria::ui
