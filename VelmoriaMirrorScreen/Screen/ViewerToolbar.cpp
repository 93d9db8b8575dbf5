/*
 * Builds the toolbar's widgets once and from then on only shows and hides them. The constructor
 * creates the buttons and menus, subscribes to the display's fields and ends with a refresh;
 * setActive() and each change of a watched field lead back to refresh(). There toolbarFacts()
 * gathers the display's state and toolbarItems() turns it into visibility flags, kept in items_
 * for comparison with the next pass. Clicks go the other way, to the display or to the callbacks
 * in inputs_.
 */
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaUI/Words/VerbatimText.h"

#include <QPushButton>
#include <QToolButton>

#include "VelmoriaMirrorScreen/Menus/InputMenu.h"
#include "VelmoriaMirrorScreen/Menus/QualityMenu.h"
#include "VelmoriaMirrorScreen/Menus/ShortcutItems.h"
#include "VelmoriaMirrorScreen/Support/DisplayFacts.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria::screen {

namespace {

QToolButton* menuButton(QWidget* parent, const QString& text, const QIcon& icon, QMenu* menu) {
  auto* button = new QToolButton(parent);
  // Names show as they are: an "&" in one is no mnemonic.
  button->setText(ui::withoutMnemonics(text));
  button->setToolTip(text);
  button->setIcon(icon);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setPopupMode(QToolButton::InstantPopup);
  // QToolButton::setMenu() does not take ownership, so the menu needs a parent of its own; the
  // callers give it the toolbar.
  button->setMenu(menu);
  return button;
}

}  // namespace

// `display` is kept by reference and used by the click handlers and each refresh, so it must
// outlive the toolbar.
ViewerToolbar::ViewerToolbar(MirrorDisplay& display, Inputs inputs, QWidget* parent)
    : QToolBar(parent), display_(display), inputs_(std::move(inputs)) {
  setWindowTitle(screenText("viewingToolbar"));
  setMovable(false);
  setFloatable(false);

  navigationMenu_ = new QMenu(this);
  qualityMenu_ = new QualityMenu(display_, navigationMenu_);
  navigation_ =
      menuButton(this, inputs_.macName, symbolIcon(QStringLiteral("laptopcomputer")), navigationMenu_);
  navigation_->setAccessibleName(inputs_.macName);
  // A widget in a QToolBar is shown and hidden through the action addWidget() returns, not through
  // its own setVisible(), so refresh() needs these actions.
  navigationItem_ = addWidget(navigation_);

  displayMenu_ = new DisplayMenu(display_, this);
  displays_ =
      menuButton(this, screenText("viewingDisplays"), symbolIcon(QStringLiteral("display.2")), displayMenu_);
  displayItem_ = addWidget(displays_);

  separatorItem_ = addSeparator();

  inputMenu_ = new InputMenu(display_, inputs_.permissionHelp, this);
  input_ =
      menuButton(this, screenText("viewingInputModeMac"), symbolIcon(inputMenu_->labelSymbol()), inputMenu_);
  // The button's text stays fixed; only its symbol follows the menu's state.
  connect(inputMenu_, &InputMenu::labelChanged, this,
          [this] { input_->setIcon(symbolIcon(inputMenu_->labelSymbol())); });
  inputItem_ = addWidget(input_);

  shortcutMenu_ = new ShortcutMenu(display_, this);
  shortcuts_ =
      menuButton(this, screenText("viewingShortcuts"), symbolIcon(QStringLiteral("command")), shortcutMenu_);
  shortcutItem_ = addWidget(shortcuts_);

  clipboard_ = new QToolButton(this);
  clipboard_->setText(screenText("clipboardTitle"));
  clipboard_->setIcon(symbolIcon(QStringLiteral("clipboard")));
  clipboard_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(clipboard_, &QToolButton::clicked, this, [this] {
    if (inputs_.showClipboard) inputs_.showClipboard();
  });
  clipboardItem_ = addWidget(clipboard_);

  takeControl_ = new QPushButton(screenText("viewingTakeControl"), this);
  takeControl_->setDefault(true);
  // Prominent: the accent fill with paper-coloured text.
  QPalette palette = takeControl_->palette();
  palette.setColor(QPalette::ButtonText, ui::Vel::Palette::paper.resolve(ui::VelAppearance::light));
  palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
  takeControl_->setPalette(palette);
  connect(takeControl_, &QPushButton::clicked, this, [this] { display_.takeControl(); });
  takeControlItem_ = addWidget(takeControl_);

  fillNavigationMenu();
  // Any further field that toolbarFacts() comes to depend on must be listed here too, or its
  // changes show only at the next unrelated refresh. This comes after the items are built, since
  // refresh() uses all their actions.
  watch_.watch([this] { refresh(); }, display_.pair(), display_.displays(), display_.role(),
               display_.clipboardCapability(), display_.hasControl(), display_.mode());
  refresh();
}

void ViewerToolbar::fillNavigationMenu() {
  // clear() deletes only actions the menu itself owns. The quality menu's action belongs to
  // qualityMenu_, so that submenu survives and can be added again.
  navigationMenu_->clear();
  if (display_.pair().get()) {
    navigationMenu_->addMenu(qualityMenu_);
    navigationMenu_->addSeparator();
  }
  if (inputs_.menuItems) inputs_.menuItems(*navigationMenu_);
}

void ViewerToolbar::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  refresh();
}

void ViewerToolbar::refresh() {
  const ToolbarItems items =
      toolbarItems(toolbarFacts(display_, {.isActive = active_, .hasMenuItems = bool(inputs_.menuItems)}));
  // Compared before items_ is overwritten, so the menu is refilled, and the application's items
  // asked for again, only when the quality section comes or goes.
  if (items.qualitySection != items_.qualitySection) fillNavigationMenu();
  items_ = items;
  navigationItem_->setVisible(items.navigationMenu);
  displayItem_->setVisible(items.displayMenu);
  // The separator shares the input menu's flag, so none is left standing when the input menu is
  // hidden.
  separatorItem_->setVisible(items.inputMenu);
  inputItem_->setVisible(items.inputMenu);
  shortcutItem_->setVisible(items.shortcutMenu);
  clipboardItem_->setVisible(items.clipboardButton);
  takeControlItem_->setVisible(items.takeControl);
}

}  // namespace velmoria::screen
