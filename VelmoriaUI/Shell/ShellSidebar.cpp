/*
 * Builds the sidebar column from top to bottom: a spacer, a fixed top area, the scrolling list and
 * a fixed bottom area. The two fixed areas stay hidden until they receive an item. refresh() ties
 * the list's top inset and its fades to the scroll position; it runs when the list scrolls, when
 * the scroll range changes and when top content arrives. The section classes are plain columns to
 * put in the list.
 */
#include "VelmoriaUI/Shell/ShellSidebar.h"

#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"
#include "VelmoriaUI/Form/VelAccessibility.h"
#include "VelmoriaUI/Shell/ShellFloor.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

// Room for the window's buttons above everything.
constexpr int buttonsSpacer = 30;
constexpr int leadingInset = 10;
constexpr int trailingInset = 8;
constexpr int rowSpacing = 2;
// How far the top fade reaches once the list is scrolled, and the bottom
// fade always.
constexpr double fullFade = 12;

// Installs the layout on the owner, which must not have one yet. Margins and spacing are set
// outright because the style's defaults would apply otherwise.
QVBoxLayout* column(QWidget* owner, QMargins margins, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

ShellSidebar::ShellSidebar(QWidget* parent)
    : QWidget(parent),
      top_(new QWidget),
      scroll_(new QScrollArea),
      listContent_(new QWidget),
      bottom_(new QWidget) {
  auto* outer = column(this, QMargins(), 0);
  outer->addSpacing(buttonsSpacer);

  topItems_ = column(top_, QMargins(leadingInset, 8, trailingInset, 0), rowSpacing);
  top_->hide();
  outer->addWidget(top_);

  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  // The fades manage the margins of the scrolled widget; the list's own
  // insets live one level down.
  auto* host = new QWidget;
  auto* hostColumn = column(host, QMargins(), 0);
  items_ = column(listContent_, QMargins(leadingInset, 8, trailingInset, 0), rowSpacing);
  hostColumn->addWidget(listContent_);
  // Takes the spare height, so a list shorter than the view keeps to the top instead of spreading
  // its items.
  hostColumn->addStretch(1);
  scroll_->setWidget(host);
  // Set after setWidget(), which turns it on: the floor shows through.
  host->setAutoFillBackground(false);
  outer->addWidget(scroll_, 1);

  bottomItems_ = column(bottom_, QMargins(8, 8, 8, 8), rowSpacing);
  bottom_->hide();
  outer->addWidget(bottom_);

  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { refresh(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { refresh(); });
  refresh();
}

void ShellSidebar::addItem(QWidget* item) {
  items_->addWidget(item);
}

void ShellSidebar::addTop(QWidget* item) {
  topItems_->addWidget(item);
  top_->show();
  // The first top item changes gap() from 8 to 2, which the list's inset and fade have to pick up.
  refresh();
}

void ShellSidebar::addBottom(QWidget* item) {
  bottomItems_->addWidget(item);
  bottom_->show();
}

double ShellSidebar::gap() const {
  return topItems_->count() > 0 ? 2 : 8;
}

ScrollEdgeFade ShellSidebar::topFade() const {
  return ScrollEdgeFade{0, gap() + topScrollDistance_, std::nullopt, ScrollEdgeFade::Origin::frame};
}

void ShellSidebar::refresh() {
  const double gap = this->gap();
  const QMargins insets = items_->contentsMargins();
  // A new margin can change the scroll range, whose signal calls refresh() again; writing only a
  // differing value keeps that from repeating.
  if (insets.top() != int(gap))
    items_->setContentsMargins(insets.left(), int(gap), insets.right(), insets.bottom());
  // Must come before topFade(), which reads it. With a gap of 8, a list scrolled by 3 has distance
  // 3 and a fade of 11; scrolled by 50, the distance stops at 12 - 8 = 4 and the fade at 12.
  topScrollDistance_ = std::min(std::max(double(scroll_->verticalScrollBar()->value()), 0.0), fullFade - gap);
  fades_ = scrollEdgeFade(scroll_, topFade(), ScrollEdgeFade::fromFrame(fullFade, true));
  fades_->setColor(SidebarGlass::color());
}

SidebarSections::SidebarSections(QWidget* parent) : QWidget(parent), column_(column(this, QMargins(), 18)) {}

void SidebarSections::addSection(QWidget* section) {
  column_->addWidget(section);
}

SidebarSectionTitle::SidebarSectionTitle(const QString& text, QWidget* parent)
    : VelLabel(text, {QFont::Bold, std::nullopt, {11, VelTextStyle::caption2}}, Vel::Palette::tertiaryInk,
               parent) {
  installVelAccessibility();
  // This inset adds to the list's own 10, so a title in the list starts 20 from the column's edge.
  setContentsMargins(leadingInset, 2, 0, 2);
}

SidebarSection::SidebarSection(std::optional<QString> title, QWidget* parent)
    : QWidget(parent), column_(column(this, QMargins(), rowSpacing)) {
  if (!title) return;
  title_ = new SidebarSectionTitle(*title);
  column_->addWidget(title_);
}

void SidebarSection::addRow(QWidget* row) {
  column_->addWidget(row);
}

}  // namespace velmoria::ui
