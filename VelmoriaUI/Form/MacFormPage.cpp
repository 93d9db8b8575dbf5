#include "VelmoriaUI/Form/MacFormPage.h"

#include "VelmoriaUI/Button/ControlColumn.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QVBoxLayout>

namespace velmoria::ui {

MacFormPage::MacFormPage(QWidget* parent) : QScrollArea(parent), stack_(new MacFormStack) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 20, 0, 24);
  column->setSpacing(0);
  column->addWidget(new ControlColumnBox(stack_, ControlColumn{Vel::Layout::formWidth, 28}));
  setWidget(content);
  // QScrollArea fills its widget with the window colour; what lies behind
  // the page shows through instead.
  content->setAutoFillBackground(false);
}

void MacFormPage::addItem(QWidget* item) {
  stack_->addItem(item);
}

}  // namespace velmoria::ui
