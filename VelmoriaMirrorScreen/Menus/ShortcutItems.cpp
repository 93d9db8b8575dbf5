/*
 * ShortcutItems empties and refills a menu it doesn't create, from the display's current role,
 * capabilities and volume state. Any watched change runs the whole fill again, so actions and the
 * volume submenu last only until the next refresh, and the owner's additions must come through the
 * callback. Clicks go straight to the display. ShortcutMenu wraps one such filler and separately
 * follows the role to enable or disable itself.
 */
#include "VelmoriaMirrorScreen/Menus/ShortcutItems.h"

#include "VelmoriaMirrorScreen/Menus/InputStatus.h"
#include "VelmoriaMirrorScreen/Menus/ShortcutEntries.h"
#include "VelmoriaMirrorScreen/Menus/VolumeStatus.h"
#include "VelmoriaMirrorScreen/Support/DisplayFacts.h"
#include "VelmoriaMirrorScreen/Support/MenuReset.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

// The filled menu is the QObject parent, so this object is deleted with it and menu_ stays valid
// for as long as the object lives.
ShortcutItems::ShortcutItems(MirrorDisplay& display, QMenu* menu, std::function<void(QMenu&)> after)
    : QObject(menu), display_(display), menu_(menu), after_(std::move(after)) {
  watch_.watch([this] { refresh(); }, display_.role(), display_.mode(), display_.hasControl(),
               display_.volumeSupport(), display_.volumeState(), display_.clipboardCapability(),
               display_.hasHardwareKeyboard());
  refresh();
}

void ShortcutItems::refresh() {
  resetMenu(menu_);
  const bool inControl = display_.role().get() == MirrorDisplayRole::control;

  if (const auto status = inputStatusText(inputFacts(display_)))
    menu_->addAction(screenText(*status))->setEnabled(false);
  // A revoked clipboard is mentioned only in control; the input status line above has no such
  // condition.
  if (display_.isClipboardRevoked() && inControl)
    menu_->addAction(screenText("clipboardPermissionRevokedMessage"))->setEnabled(false);

  const bool keyboard = display_.hasHardwareKeyboard().get();
  for (const ShortcutEntry& entry : shortcutEntries()) {
    QString text = screenText(entry.titleKey);
    // The combination is shown verbatim after a tab, where menus put it.
    if (const auto combination = combinationText(entry.shortcut, keyboard)) text += u'\t' + *combination;
    QAction* action = menu_->addAction(symbolIcon(entry.symbol), text);
    action->setEnabled(inControl);
    // The shortcut is copied for the handler, which runs long after the loop has ended.
    const MirrorShortcut shortcut = entry.shortcut;
    connect(action, &QAction::triggered, this, [this, shortcut] { display_.send(shortcut); });
  }

  volume_ = new QMenu(menu_);
  QString volumeTitle = screenText("macVolume");
  // An unmuted state at level 40 in an English locale gives the title, a tab and "40%"; without a
  // detail the title stands alone.
  if (const auto detail = volumeDetailText(display_.volumeState().get())) volumeTitle += u'\t' + *detail;
  volume_->setTitle(volumeTitle);
  volume_->setIcon(symbolIcon(QStringLiteral("speaker.wave.2")));
  for (const VolumeEntry& entry : volumeEntries()) {
    QAction* action = volume_->addAction(symbolIcon(entry.symbol), screenText(entry.titleKey));
    action->setEnabled(display_.canPerformVolume(entry.action));
    const MirrorVolumeAction volumeAction = entry.action;
    // Mute alone is checkable and remembered in mute_. Its handler must undo Qt's toggle before
    // asking the display, while the volume steps have no check to correct.
    if (volumeAction == MirrorVolumeAction::mute) {
      mute_ = action;
      action->setCheckable(true);
      const auto& state = display_.volumeState().get();
      action->setChecked(state && state->muted);
      connect(action, &QAction::triggered, this, [this, action] {
        // Qt flipped the check; it shows the host's state until a new one
        // arrives.
        const auto& current = display_.volumeState().get();
        action->setChecked(current && current->muted);
        display_.adjustVolume(MirrorVolumeAction::mute);
      });
    } else {
      connect(action, &QAction::triggered, this,
              [this, volumeAction] { display_.adjustVolume(volumeAction); });
    }
  }
  if (const auto status = volumeStatusText(display_.volumeSupport().get()))
    volume_->addAction(screenText(*status))->setEnabled(false);
  QAction* volumeItem = menu_->addMenu(volume_);
  volumeItem->setEnabled(inControl);

  // This runs last, so the owner's items land below the volume submenu, and it must run on each
  // fill because resetMenu() precedes them all.
  if (after_) after_(*menu_);
}

ShortcutMenu::ShortcutMenu(MirrorDisplay& display, QWidget* parent) : QMenu(parent), display_(display) {
  setTitle(screenText("viewingShortcuts"));
  setIcon(symbolIcon(QStringLiteral("command")));
  items_ = new ShortcutItems(display_, this);
  const auto enable = [this] { setEnabled(display_.role().get() == MirrorDisplayRole::control); };
  watch_.watch(enable, display_.role());
  enable();
}

}  // namespace velmoria::screen
