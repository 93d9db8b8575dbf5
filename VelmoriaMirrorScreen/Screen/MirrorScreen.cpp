/*
 * The viewer screen stacks the picture, status panel, spinner and badge, and derives which of them
 * show from the display's state plus the inputs set by its owner. Display changes and setters lead
 * to refresh(), which takes one snapshot of facts, updates the layers and toolbar, and then
 * reports transitions by comparing with the last values. Alerts follow a separate path: flags are
 * raised or cleared, and refreshAlerts() opens or closes boxes to match. appear() enables the
 * transition callbacks and starts the connection; disappear() turns them off before closing the
 * display.
 */
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"

#include <QMessageBox>
#include <QPushButton>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheet.h"
#include "VelmoriaMirrorScreen/Screen/ControlledElsewhereBadge.h"
#include "VelmoriaMirrorScreen/Screen/ViewerToolbar.h"
#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"
#include "VelmoriaMirrorScreen/Status/StatusView.h"
#include "VelmoriaMirrorScreen/Support/DisplayFacts.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaUI/Words/VerbatimText.h"

namespace velmoria::screen {

// The display in the inputs must not be null: it is dereferenced here, and inputs_ has to be
// initialized before display_ for that.
MirrorScreen::MirrorScreen(Inputs inputs, QWidget* picture, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), display_(*inputs_.display), picture_(picture) {
  setWindowTitle(ui::asWindowTitle(inputs_.macName));
  // The status panels keep the window's own colours, every role of them:
  // roles left unset would be taken from the black below.
  QPalette window = palette();
  window.setResolveMask(~QPalette::ResolveMask(0));
  // Black behind everything, to every edge.
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);

  picture_->setParent(this);
  picture_->setAccessibleName(inputs_.macName);

  status_ = new StatusView(inputs_.macName, {inputs_.start, inputs_.close, inputs_.problemActions}, this);
  status_->setPalette(window);
  spinner_ = new LargeSpinner(this, 48);
  spinner_->setAccessibleName(screenText("viewingSwitching"));
  {
    QPalette light = spinner_->palette();
    light.setColor(QPalette::WindowText, Qt::white);
    spinner_->setPalette(light);
  }
  badge_ = new ControlledElsewhereBadge(this);

  ViewerToolbar::Inputs toolbarInputs;
  toolbarInputs.macName = inputs_.macName;
  toolbarInputs.menuItems = inputs_.menuItems;
  toolbarInputs.permissionHelp = [this] { setShowPermissionHelp(true); };
  toolbarInputs.showClipboard = [this] { setShowClipboard(true); };
  toolbar_ = new ViewerToolbar(display_, std::move(toolbarInputs), this);

  // Each row holds a title key, a test for being raised, the action on dismissal, an optional
  // message and the open box, which starts empty. The message is built when the box opens.
  alerts_ = {{
      {"macVolumeFailed",
       [this] { return display_.volumeFailed().get(); },
       [this] { display_.setVolumeFailed(false); },
       {},
       {}},
      {"viewingPairingMissedTitle",
       [this] { return display_.pairingMissed().get(); },
       [this] { display_.setPairingMissed(false); },
       [this] { return screenFormat("viewingPairingMissed", {inputs_.macName}); },
       {}},
      {"macInputPermissionTitle",
       [this] { return showPermissionHelp_; },
       [this] { setShowPermissionHelp(false); },
       [] { return screenText("macInputPermissionSteps"); },
       {}},
      {"macInputRevoked",
       [this] { return display_.inputRevocationNotice().get(); },
       [this] { display_.setInputRevocationNotice(false); },
       {},
       {}},
      {"clipboardPermissionRevokedTitle",
       [this] { return showClipboardRevoked_; },
       [this] {
         showClipboardRevoked_ = false;
         refreshAlerts();
       },
       [] { return screenText("clipboardPermissionRevokedMessage"); },
       {}},
  }};

  const auto refreshAll = [this] { refresh(); };
  watch_.watch(refreshAll, display_.state(), display_.switching(), display_.isTransportConnected(),
               display_.isMacBusy(), display_.isPairForgotten(), display_.didTimeOutWaitingForScreen(),
               display_.hasControl(), display_.mode(), display_.pair(), display_.displays(), display_.role(),
               display_.clipboardCapability());
  // These flags affect only the alerts, so they skip the full refresh.
  watch_.watch([this] { refreshAlerts(); }, display_.volumeFailed(), display_.pairingMissed(),
               display_.inputRevocationNotice());
  watch_.watch([this] { clipboardRevokedChanged(); }, display_.clipboardCapability());

  // Seeding the last values before the first refresh keeps the constructor from reporting the
  // initial state as a transition.
  lastShowsVideo_ = showsVideo();
  lastActive_ = isActive();
  lastClipboardRevoked_ = display_.isClipboardRevoked();
  refresh();
  refreshAlerts();
}

MirrorScreen::~MirrorScreen() {
  // Watching stops first, and the boxes and sheet are disconnected, so no display change or
  // finished signal can run a handler on a screen that is being destroyed.
  watch_.clear();
  for (Alert& alert : alerts_) {
    if (alert.box) alert.box->disconnect(this);
  }
  if (sheet_) sheet_->disconnect(this);
  // The window may hold the toolbar; it reads this screen's display.
  delete toolbar_;
}

StatusFacts MirrorScreen::statusFacts() const {
  StatusFacts facts;
  facts.failure = inputs_.failure;
  facts.isPreparing = inputs_.isPreparing;
  facts.isWaitingForKeyring = inputs_.isWaitingForKeyring;
  facts.canReconnect = inputs_.canReconnect;
  facts.unreachableMessage = inputs_.unreachableMessage;
  facts.phase = statusPhase(display_.state().get());
  facts.isTransportConnected = display_.isTransportConnected().get();
  facts.isMacBusy = display_.isMacBusy().get();
  facts.isPairForgotten = display_.isPairForgotten().get();
  facts.didTimeOutWaitingForScreen = display_.didTimeOutWaitingForScreen().get();
  facts.isSwitching = display_.switching().get().has_value();
  return facts;
}

bool MirrorScreen::showsVideo() const {
  // The qualifier is needed: inside the class the plain name would find this member and not the
  // free function.
  return screen::showsVideo(statusFacts());
}

bool MirrorScreen::isActive() const {
  return screen::isActive(statusFacts());
}

void MirrorScreen::appear() {
  // The change handlers look at changes from here on, never at the values
  // found when the screen is shown.
  appeared_ = true;
  lastShowsVideo_ = showsVideo();
  lastClipboardRevoked_ = display_.isClipboardRevoked();
  refresh();
  // Starting comes last, so video that begins as a result counts as a change and reaches the
  // connected callback, while video already showing doesn't.
  if (inputs_.start) inputs_.start();
}

void MirrorScreen::disappear() {
  // Clearing this first keeps changes caused by the closing from calling connected or raising the
  // clipboard notice.
  appeared_ = false;
  setShowClipboard(false);
  display_.closeFromScreen();
}

void MirrorScreen::setPreparing(bool preparing) {
  inputs_.isPreparing = preparing;
  refresh();
}

void MirrorScreen::setWaitingForKeyring(bool waiting) {
  if (waiting == inputs_.isWaitingForKeyring) return;
  inputs_.isWaitingForKeyring = waiting;
  refresh();
}

void MirrorScreen::setFailure(std::optional<MirrorScreenFailure> failure) {
  inputs_.failure = std::move(failure);
  refresh();
}

void MirrorScreen::setUnreachableMessage(std::optional<QString> message) {
  inputs_.unreachableMessage = std::move(message);
  refresh();
}

void MirrorScreen::setCanReconnect(bool canReconnect) {
  inputs_.canReconnect = canReconnect;
  refresh();
}

void MirrorScreen::refresh() {
  // One snapshot feeds every decision below, so the video, active and overlay results can't
  // disagree with each other.
  const StatusFacts facts = statusFacts();
  const bool video = screen::showsVideo(facts);
  const bool active = screen::isActive(facts);

  // The picture takes the pointer only while it shows.
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents, !video);
  picture_->setAccessibleName(video ? inputs_.macName : QString());

  const StatusOverlay overlay = statusOverlay(facts);
  spinner_->setVisible(overlay == StatusOverlay::switchingSpinner);
  // The panel gets its content before it becomes visible, so it doesn't appear with old text.
  if (overlay == StatusOverlay::statusView) status_->show(statusContent(facts));
  status_->setVisible(overlay == StatusOverlay::statusView);
  badge_->setVisible(showsControlledElsewhereBadge(toolbarFacts(display_, {.isActive = active})));
  toolbar_->setActive(active);
  layoutLayers();

  if (active != lastActive_) {
    // The stored value is updated before the signal, so a slot that leads back into refresh()
    // doesn't emit the same change again.
    lastActive_ = active;
    emit activeChanged();
  }
  if (video != lastShowsVideo_) {
    lastShowsVideo_ = video;
    if (appeared_ && video && inputs_.connected) inputs_.connected();
  }
}

void MirrorScreen::clipboardRevokedChanged() {
  const bool revoked = display_.isClipboardRevoked();
  if (revoked == lastClipboardRevoked_) return;
  // The value is recorded even before the screen has appeared, so a change from that time isn't
  // mistaken for a new one later.
  lastClipboardRevoked_ = revoked;
  if (!appeared_) return;
  // The open sheet shows the revocation itself; once the host has reported
  // its volume support the toolbar's lines explain it.
  if (revoked && !showClipboard_ && !display_.volumeSupport().get()) {
    showClipboardRevoked_ = true;
    refreshAlerts();
  }
}

// Safe to repeat: a raised alert that already has a box is left alone, as is a lowered one without
// a box. Several boxes can be open at once, one per row.
void MirrorScreen::refreshAlerts() {
  for (Alert& alert : alerts_) {
    const bool raised = alert.isRaised();
    if (raised && !alert.box) {
      auto* box = new QMessageBox(this);
      box->setWindowModality(Qt::WindowModal);
      box->setText(screenText(alert.title));
      if (alert.message) box->setInformativeText(alert.message());
      box->addButton(screenText("clipboardClose"), QMessageBox::RejectRole);
      box->setEscapeButton(box->buttons().front());
      alert.box = box;
      // The pointer refers to an element of alerts_, which is filled once in the constructor, so
      // it stays valid while the screen lives.
      Alert* entry = &alert;
      connect(box, &QMessageBox::finished, this, [entry, box] {
        // The box is forgotten before dismissed() runs, because that may re-enter refreshAlerts(),
        // which would otherwise find a lowered alert with a box and close it a second time.
        entry->box = nullptr;
        box->deleteLater();
        // Dismissing writes false back, the only way the flag falls here.
        entry->dismissed();
      });
      box->open();
    } else if (!raised && alert.box) {
      QMessageBox* box = alert.box;
      alert.box = nullptr;
      // Closing a dialog emits finished, so the handler is disconnected first; otherwise a flag
      // lowered elsewhere would be treated as a dismissal by the user.
      box->disconnect(this);
      box->close();
      box->deleteLater();
    }
  }
}

void MirrorScreen::setShowPermissionHelp(bool value) {
  if (showPermissionHelp_ == value) return;
  showPermissionHelp_ = value;
  refreshAlerts();
}

void MirrorScreen::setShowClipboard(bool value) {
  if (showClipboard_ == value) return;
  showClipboard_ = value;
  if (value && !sheet_) {
    sheet_ = new ClipboardSheet(inputs_.display, inputs_.macName, this);
    connect(sheet_, &QDialog::finished, this, [this] {
      // When the user closes the sheet the flag must fall too, or the next request to show it
      // would be dropped by the equality test above.
      showClipboard_ = false;
      if (sheet_) sheet_->deleteLater();
      sheet_ = nullptr;
    });
    sheet_->open();
  } else if (!value && sheet_) {
    ClipboardSheet* sheet = sheet_;
    sheet_ = nullptr;
    // For a close from code the flag is already false and sheet_ cleared, so the finished handler
    // is cut off before the sheet is dismissed.
    sheet->disconnect(this);
    sheet->dismiss();
    sheet->deleteLater();
  }
}

std::shared_ptr<MirrorDisplay> MirrorScreen::focusedDisplay() const {
  // The shared pointer lets the receiver keep the display alive independently of this screen.
  return isActive() ? inputs_.display : nullptr;
}

std::function<void()> MirrorScreen::focusedPermissionHelp() {
  if (!isActive()) return {};
  // The returned function may outlive the screen, so it holds a weak pointer and does nothing once
  // the screen is gone.
  QPointer<MirrorScreen> weak(this);
  return [weak] {
    if (weak) weak->setShowPermissionHelp(true);
  };
}

// Null means either that no row has this key or that its alert isn't open.
QMessageBox* MirrorScreen::alert(std::string_view titleKey) const {
  for (const Alert& alert : alerts_)
    if (alert.title == titleKey) return alert.box;
  return nullptr;
}

void MirrorScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void MirrorScreen::layoutLayers() {
  const QRect all = rect();
  picture_->setGeometry(all);
  status_->setGeometry(all);
  const QSize spin = spinner_->sizeHint();
  spinner_->setGeometry(QRect(all.center() - QPoint(spin.width() / 2, spin.height() / 2), spin));
  // The badge is limited to the screen's size, then centred on the bottom edge: 148 by 48 in 800
  // by 600 lands at x 326, y 552.
  const QSize badge = badge_->sizeHint().boundedTo(all.size());
  badge_->setGeometry((all.width() - badge.width()) / 2, all.height() - badge.height(), badge.width(),
                      badge.height());
  picture_->lower();
  // Each raise moves a layer to the very top, so this order leaves the badge highest, then the
  // spinner, then the status panel.
  status_->raise();
  spinner_->raise();
  badge_->raise();
}

}  // namespace velmoria::screen
