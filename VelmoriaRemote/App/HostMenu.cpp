/*
 * Builds the tray menu once and adjusts it in place from then on. Choosing an action calls the
 * host model, a callback or Qt, and the model's notifications bring the check mark and the viewer
 * items up to date through update(). The icon is a separate plain value: one flag picks its
 * symbol, label and colours-on-plate picture, and it has no link to the menu, so its user makes a
 * new one for each state.
 */
#include "VelmoriaRemote/App/HostMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/WindowActions.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Symbols/VelSymbols.h"

namespace velmoria {

namespace {

QAction* addItem(QMenu& menu, const char* key) {
  // The menu owns the action, so a pointer to it stays good until the menu is deleted.
  QAction* action = menu.addAction(remoteText(key));
  action->setObjectName(key);
  return action;
}

}  // namespace

QString HostMenu::Icon::symbol() const {
  return isSharing ? QStringLiteral("rectangle.inset.filled.and.person.filled") : QStringLiteral("display");
}

QString HostMenu::Icon::accessibilityLabel() const {
  return remoteText(isSharing ? "hostMenuSharingLabel" : "hostMenuIdleLabel");
}

QImage HostMenu::Icon::image(int side) const {
  // A mid-blue plate with the symbol in white on it: the plate stands out
  // from light and dark panels alike, and the symbol from the plate.
  QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the corners outside the rounded plate are not painted
  // later.
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen 1 wide is centred on the outline, so half a pixel of room keeps it inside the image: at
  // side 22 the outline runs from 0.5 to 21.5 and the stroke covers 0 to 22.
  const QRectF plate = QRectF(result.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(QColor(0x15, 0x50, 0x8f), 1));
  painter.setBrush(QColor(0x2f, 0x80, 0xed));
  painter.drawRoundedRect(plate, side * 0.22, side * 0.22);
  // At side 22 the inset is 3.74, which leaves a square of 14.52 for the symbol.
  const double inset = side * 0.17;
  const QRectF glyph = QRectF(result.rect()).adjusted(inset, inset, -inset, -inset);
  painter.drawImage(glyph, ui::VelSymbols::image(symbol(), glyph.size(), Qt::white));
  return result;
}

QIcon HostMenu::Icon::icon() const {
  // Tray hosts scale what they get; two sizes keep the lines sharp at the
  // usual 22 and 44 pixels.
  QIcon result;
  for (const int side : {22, 44}) result.addPixmap(QPixmap::fromImage(image(side)));
  return result;
}

HostMenu::HostMenu(std::shared_ptr<HostModel> model, std::function<void()> checkForUpdates,
                   OpenWindow openWindow, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      checkForUpdates_(std::move(checkForUpdates)),
      openWindow_(std::move(openWindow)),
      menu_(new QMenu) {
  toggle_ = addItem(*menu_, "hostToggleTitle");
  toggle_->setCheckable(true);
  // Chosen, the item switches sharing to the opposite of what the model
  // says, whatever Qt already did to the check mark.
  connect(toggle_, &QAction::triggered, this, [this] {
    model_->setOn(!model_->isOn());
    // Qt flips the check mark before this runs. If setOn leaves isOn as it was, a notification may
    // not come, and this call puts the mark back.
    update();
  });
  connected_ = addItem(*menu_, "hostConnectedMessage");
  connected_->setEnabled(false);
  disconnect_ = addItem(*menu_, "hostDisconnect");
  connect(disconnect_, &QAction::triggered, this, [this] { model_->disconnectAll(); });
  menu_->addSeparator()->setObjectName("separator");
  connect(addItem(*menu_, "hostMenuOpenWindow"), &QAction::triggered, this, [this] {
    if (openWindow_) openWindow_(WindowActions::mainWindow);
  });
  if (checkForUpdates_) {
    connect(addItem(*menu_, "hostMenuUpdate"), &QAction::triggered, this, [this] { checkForUpdates_(); });
  }
  QAction* quit = addItem(*menu_, "hostMenuQuit");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });

  isOnSubscription_ = model_->onIsOnChange.subscribe([this] { update(); });
  connectionsSubscription_ = model_->onConnectionsChange.subscribe([this] { update(); });
  update();
}

HostMenu::~HostMenu() {
  // A QMenu's parent must be a widget, which HostMenu is not, so the menu has no parent and is
  // deleted by hand, its actions with it.
  delete menu_;
}

// This goes by each action's own visible flag, so it works while the menu is closed, and the
// separator counts as an action.
QList<QAction*> HostMenu::shownActions() const {
  QList<QAction*> result;
  for (QAction* action : menu_->actions()) {
    if (action->isVisible()) result.append(action);
  }
  return result;
}

void HostMenu::update() {
  toggle_->setChecked(model_->isOn());
  const bool connected = !model_->connections().empty();
  connected_->setVisible(connected);
  disconnect_->setVisible(connected);
}

}  // namespace velmoria
