/*
 * Puts a MacFormStack in a fixed-width scroll area and paints the canvas colour behind it all. The
 * scroll area's viewport and content are kept unfilled so that the page's own paintEvent() shows
 * through them. Radius and tint are set on the page itself, where the form widgets inside find
 * them through the environment. When shown, the page also adjusts the window that holds it.
 */
#include "VelmoriaUI/Form/MacSettingsPage.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Environment/VelTint.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmoria::ui {

namespace {

constexpr int pageWidth = int(Vel::Layout::formWidth);
constexpr int pageHeight = 450;

}  // namespace

MacSettingsPage::MacSettingsPage(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea), stack_(new MacFormStack) {
  // Section cards read this radius when they paint.
  VelEnvironment::setMacFormRadius(this, 12);
  velTint(this, Vel::Palette::ink);

  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setFixedWidth(pageWidth);
  scroll_->setMinimumHeight(pageHeight);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // Of a page width of 680, the side margins leave 600 for the stack.
  column->setContentsMargins(40, 10, 40, 24);
  column->setSpacing(0);
  column->addWidget(stack_);
  // The content needs its layout before this call. setWidget() also turns on the content's
  // background fill, so switching it off has to come afterwards or it would hide the canvas.
  scroll_->setWidget(content);
  content->setAutoFillBackground(false);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(scroll_, 0, Qt::AlignHCenter);
}

void MacSettingsPage::addItem(QWidget* item) {
  stack_->addItem(item);
}

QSize MacSettingsPage::sizeHint() const {
  return QSize(pageWidth, pageHeight);
}

void MacSettingsPage::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Vel::Palette::canvas.resolve(this));
}

void MacSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window stays resizable, whatever its layout would make of the
  // page's fixed width.
  QWidget* frame = window();
  // The constraint goes first: while SetFixedSize is in force, the layout would put its own
  // maximum back on the window. If the page is itself the window, this acts on the page's own
  // layout.
  if (QLayout* layout = frame->layout(); layout && layout->sizeConstraint() == QLayout::SetFixedSize)
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
  frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace velmoria::ui
