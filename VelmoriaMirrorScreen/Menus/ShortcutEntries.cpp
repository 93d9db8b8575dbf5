/*
 * Fixed tables supply the shortcut and volume rows, and a helper picks the key text shown beside a
 * shortcut. Both tables are built on first use and returned by reference, so callers share one
 * copy and see the rows in the order written here.
 */
#include "VelmoriaMirrorScreen/Menus/ShortcutEntries.h"

namespace velmoria::screen {

const std::vector<ShortcutEntry>& shortcutEntries() {
  static const std::vector<ShortcutEntry> entries = {
      {"shortcutMissionControl", QStringLiteral("rectangle.3.group"), MirrorShortcut::missionControl()},
      {"shortcutSwitchApp", QStringLiteral("square.on.square"), MirrorShortcut::switchApps()},
      {"shortcutSpotlight", QStringLiteral("magnifyingglass"), MirrorShortcut::spotlight()},
      {"shortcutHideApp", QStringLiteral("eye.slash"), MirrorShortcut::hideApp()},
      {"shortcutQuitApp", QStringLiteral("xmark.app"), MirrorShortcut::quitApp()},
      {"shortcutLockScreen", QStringLiteral("lock"), MirrorShortcut::lockScreen()},
  };
  return entries;
}

std::optional<QString> combinationText(const MirrorShortcut& shortcut, bool hasHardwareKeyboard) {
  // A missing local trigger isn't the end: the code falls through to title(), so with a keyboard
  // the result is empty only when both are missing.
  if (hasHardwareKeyboard) {
    if (const auto local = shortcut.localTriggerTitle()) return QString::fromStdString(*local);
  }
  if (const auto title = shortcut.title()) return QString::fromStdString(*title);
  return std::nullopt;
}

const std::vector<VolumeEntry>& volumeEntries() {
  static const std::vector<VolumeEntry> entries = {
      {MirrorVolumeAction::mute, "keysMute", QStringLiteral("speaker.slash")},
      {MirrorVolumeAction::decrease, "keysVolumeDown", QStringLiteral("speaker.wave.1")},
      {MirrorVolumeAction::increase, "keysVolumeUp", QStringLiteral("speaker.wave.3")},
  };
  return entries;
}

}  // namespace velmoria::screen
