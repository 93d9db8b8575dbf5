/*
 * Pure functions map a snapshot of facts to toolbar and badge visibility.
 */
#include "VelmoriaMirrorScreen/Menus/ToolbarItems.h"

namespace velmoria::screen {

ToolbarItems toolbarItems(const ToolbarFacts& facts) {
  ToolbarItems items;
  if (!facts.isActive) return items;
  items.navigationMenu = facts.hasPair || facts.hasMenuItems;
  items.qualitySection = facts.hasPair;
  items.displayMenu = facts.canSwitchDisplays && facts.hasDisplays;
  items.inputMenu = true;
  items.shortcutMenu = facts.inControl;
  items.clipboardButton = facts.inControl && facts.canUseClipboard;
  // This matches the badge's condition, so the button and the badge appear together: active, no
  // control held and not view only.
  items.takeControl = !facts.hasControl && !facts.viewOnly;
  return items;
}

bool showsControlledElsewhereBadge(const ToolbarFacts& facts) {
  return facts.isActive && !facts.hasControl && !facts.viewOnly;
}

}  // namespace velmoria::screen
