#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Keys/MirrorShortcut.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"

namespace velmoria::screen {

// One item of the shortcut menu.
struct ShortcutEntry {
  std::string_view titleKey;
  QString symbol;
  MirrorShortcut shortcut;
};

// The six named shortcuts, in menu order.
const std::vector<ShortcutEntry>& shortcutEntries();

// The combination an item shows: the local trigger on a viewer with a
// hardware keyboard when the shortcut has one, else what the host receives;
// none when the key has no label.
std::optional<QString> combinationText(const MirrorShortcut& shortcut, bool hasHardwareKeyboard);

// One item of the volume submenu.
struct VolumeEntry {
  MirrorVolumeAction action;
  std::string_view titleKey;
  QString symbol;
};

// Mute, down, up.
const std::vector<VolumeEntry>& volumeEntries();

}  // namespace velmoria::screen
