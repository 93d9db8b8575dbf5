/*
 * Flips a bound open state on click and takes its wording from that state. The painting does not
 * depend on the state: the symbol is the same whether the sidebar is open or closed.
 */
#include "VelmoriaUI/Shell/ShellSidebarButton.h"

#include "VelmoriaUI/Symbols/VelSymbols.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/Words/UITexts.h"

#include <QPainter>

namespace velmoria::ui {

namespace {

constexpr double buttonSymbolSize = 14;

}  // namespace

ShellSidebarButton::ShellSidebarButton(VelBinding<bool> isOpen, QWidget* parent)
    : QAbstractButton(parent), isOpen_(std::move(isOpen)) {
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Writes the state but leaves the words alone; the owner has to call refresh() once the state
  // has changed.
  connect(this, &QAbstractButton::clicked, this, [this] { isOpen_.set(!isOpen_.get()); });
  refresh();
}

void ShellSidebarButton::refresh() {
  const QString words = uiTexts().text(isOpen_.get() ? "shellSidebarHide" : "shellSidebarShow");
  setToolTip(words);
  setAccessibleName(words);
  // Not drawn: paintEvent() paints just the symbol.
  setText(words);
}

void ShellSidebarButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown()) painter.setOpacity(0.6);
  VelSymbols::paint(painter, QStringLiteral("sidebar.left"),
                    VelSymbols::symbolBox(QRectF(rect()).center(), buttonSymbolSize),
                    Vel::Palette::tertiaryInk.resolve(this));
}

}  // namespace velmoria::ui
