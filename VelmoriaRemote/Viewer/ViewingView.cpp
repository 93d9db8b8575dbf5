#include "VelmoriaRemote/Viewer/ViewingView.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorViewer/Qt/MirrorDisplayView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Words/VerbatimText.h"

namespace velmoria {

ViewingView::ViewingView(Inputs inputs, MirrorDisplay::Parameters display, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  display.input = MirrorMacInputView::create();
  display_ = MirrorDisplay::create(std::move(display));

  screen::MirrorScreen::Inputs screenInputs;
  screenInputs.display = display_;
  screenInputs.macName = macName();
  screenInputs.canReconnect = savedPair().has_value();
  screenInputs.start = [this] { connect(); };
  screenInputs.connected = [this] { didConnect(); };
  screenInputs.close = [this] {
    if (inputs_.close) inputs_.close();
  };
  screenInputs.menuItems = [this](QMenu& menu) {
    // The toolbar refills its menu from scratch: what was ours is gone.
    menu_ = &menu;
    menuActions_.clear();
    fillMenu();
  };
  screenInputs.problemActions = [](bool) -> QWidget* { return nullptr; };
  screen_ = new screen::MirrorScreen(std::move(screenInputs), new MirrorDisplayView(display_));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(screen_);

  stateWatch_ = display_->state().subscribe([this] { watchState(); });
  // An invitation whose every address refuses has most likely expired: the
  // failure says so instead of asking whether the computer is on.
  refusedWatch_ = display_->isEveryAddressRefused().subscribe([this] {
    screen_->setUnreachableMessage(*display_->isEveryAddressRefused()
                                       ? std::optional<QString>(remoteText("viewingInvitationExpired"))
                                       : std::nullopt);
  });
  if (inputs_.watchStore) storeWatch_ = inputs_.watchStore([this] { storeChanged(); });
  if (inputs_.keychain)
    keychainWatch_ = inputs_.keychain->onAskingChange.subscribe([this] { updateKeyringWait(); });
}

ViewingView::~ViewingView() {
  stateWatch_.cancel();
  refusedWatch_.cancel();
  storeWatch_.cancel();
  keychainWatch_.cancel();
  // The screen's callbacks reach into this view: it goes first. Its window
  // may be going too, so the display is closed without redrawing anything.
  delete screen_;
  for (const QPointer<QAction>& action : menuActions_) delete action.data();
  if (appeared_) {
    display_->closeFromScreen();
    display_->unbindStore();
  }
}

void ViewingView::appear() {
  if (appeared_) return;
  appeared_ = true;
  screen_->appear();
}

void ViewingView::disappear() {
  if (!appeared_) return;
  appeared_ = false;
  screen_->disappear();
  // A closed viewing writes nothing more into the store.
  display_->unbindStore();
}

std::optional<MirrorDevicePair> ViewingView::savedPair() const {
  if (!pairID_) return std::nullopt;
  for (const MirrorDevicePair& mac : inputs_.store->macs()) {
    if (mac.id == *pairID_) return mac;
  }
  return std::nullopt;
}

QString ViewingView::macName() const {
  if (const auto* pair = std::get_if<MirrorDevicePair>(&inputs_.target)) {
    return QString::fromStdString(pair->addresses.name);
  }
  const auto& values = std::get<MirrorSessionValues>(inputs_.target);
  return values.name ? QString::fromStdString(*values.name) : QString::fromUtf8(unnamedComputer);
}

void ViewingView::connect() {
  // Bound first: a pairing finished on this attempt is stored and shown.
  MacStoreBinding binding;
  binding.store = inputs_.store;
  // Every pair is taken; asked as the pairing finishes, which is when its
  // save begins.
  binding.accept = [view = QPointer<ViewingView>(this)](const MirrorDevicePair&) {
    if (view) {
      view->savingPairing_ = true;
      view->updateKeyringWait();
    }
    return true;
  };
  binding.saved = [view = QPointer<ViewingView>(this)](const Bytes& id) {
    if (!view) return;
    view->setPairID(id);
    view->pairingSaved(std::nullopt);
  };
  binding.failed = [view = QPointer<ViewingView>(this)](platform::KeychainStatus why) {
    if (view) view->pairingSaved(why);
  };
  display_->bindStore(binding);
  // A new attempt starts without the last one's failure.
  screen_->setFailure(std::nullopt);

  MacStore& store = *inputs_.store;
  // Once a link has led to a saved pairing, every start reaches the
  // computer as that pair, with the store's latest record.
  if (const std::optional<MirrorDevicePair> saved = savedPair()) {
    display_->connect(*saved, store.displayChoice(saved->id), store.quality(saved->id));
    return;
  }
  if (const auto* pair = std::get_if<MirrorDevicePair>(&inputs_.target)) {
    setPairID(pair->id);
    display_->connect(*pair, store.displayChoice(pair->id), store.quality(pair->id));
    return;
  }
  display_->connect(std::get<MirrorSessionValues>(inputs_.target), MirrorDeviceKind::mac,
                    MirrorQuality::standard);
}

void ViewingView::didConnect() {
  const std::optional<MirrorDevicePair> saved = savedPair();
  if (!saved) return;
  inputs_.store->rememberLast(saved->id);
  if (inputs_.reached) inputs_.reached(saved->id, true);
}

void ViewingView::pairingSaved(std::optional<platform::KeychainStatus> why) {
  savingPairing_ = false;
  updateKeyringWait();
  // The display has ended and told the host to forget the pair; only a new
  // invitation pairs again.
  if (why) {
    screen_->setFailure(screen::MirrorScreenFailure{
        KeychainWords::pairingNotSaved(*why, KeychainWords::Side::viewer), false});
  }
}

void ViewingView::updateKeyringWait() {
  screen_->setWaitingForKeyring(savingPairing_ && inputs_.keychain && inputs_.keychain->isAsking());
}

void ViewingView::watchState() {
  if (*display_->state() != MirrorDisplay::State::failed) return;
  // A busy computer was reached; it only had no seat.
  if (*display_->isMacBusy()) return;
  const std::optional<MirrorDevicePair> saved = savedPair();
  if (saved && inputs_.reached) inputs_.reached(saved->id, false);
}

void ViewingView::removeMac() {
  if (!pairID_) return;
  const Bytes id = *pairID_;
  // The host hears of it first, then the record goes, then the window.
  display_->forgetPair();
  inputs_.store->forget(id);
  if (inputs_.close) inputs_.close();
}

void ViewingView::setPairID(const Bytes& id) {
  if (pairID_ == id) return;
  pairID_ = id;
  storeChanged();
}

void ViewingView::storeChanged() {
  screen_->setCanReconnect(savedPair().has_value());
  fillMenu();
}

void ViewingView::fillMenu() {
  if (!menu_) return;
  for (const QPointer<QAction>& action : menuActions_) {
    if (!action) continue;
    menu_->removeAction(action);
    // It may be the action being triggered right now.
    action->setParent(nullptr);
    action->deleteLater();
  }
  menuActions_.clear();

  const auto add = [&](QAction* action) {
    menu_->addAction(action);
    menuActions_.emplace_back(action);
  };
  bool others = false;
  for (const MirrorDevicePair& mac : inputs_.store->macs()) {
    if (pairID_ && mac.id == *pairID_) continue;
    others = true;
    // The name verbatim: an ampersand is no mnemonic here.
    auto* action = new QAction(screen::symbolIcon(QStringLiteral("laptopcomputer")),
                               ui::withoutMnemonics(QString::fromStdString(mac.addresses.name)), menu_);
    action->setData(QByteArray(reinterpret_cast<const char*>(mac.id.data()), qsizetype(mac.id.size())));
    QObject::connect(action, &QAction::triggered, this, [this, mac] {
      if (inputs_.switchTo) inputs_.switchTo(mac);
    });
    add(action);
  }
  if (isSavedMac()) {
    if (others) {
      auto* separator = new QAction(menu_);
      separator->setSeparator(true);
      add(separator);
    }
    auto* remove = new QAction(screen::symbolIcon(QStringLiteral("minus.circle")),
                               remoteTexts().text("viewingRemoveMac"), menu_);
    remove->setObjectName(QStringLiteral("viewingRemoveMac"));
    QObject::connect(remove, &QAction::triggered, this, [this] { removeMac(); });
    add(remove);
  }
}

}  // namespace velmoria
