#pragma once

namespace velmoria::screen {

// What decides the toolbar's items and the badge.
struct ToolbarFacts {
  bool isActive = false;           // the screen shows its picture or switches
  bool hasPair = false;            // the display holds a saved pair
  bool hasMenuItems = false;       // the application gave navigation-menu items
  bool canSwitchDisplays = false;  // the display can switch host displays
  bool hasDisplays = false;        // the host's display list is known
  bool inControl = false;          // the display's role is control
  bool canUseClipboard = false;
  bool hasControl = false;  // the host's last word gave control to this viewer
  bool viewOnly = false;    // the input mode is view only
};

// Which toolbar items exist, in their order: the navigation group (computer
// menu, with its quality section; display menu), then the primary group
// (input menu, shortcut menu, clipboard button, take-control button).
struct ToolbarItems {
  bool navigationMenu = false;
  bool qualitySection = false;
  bool displayMenu = false;
  bool inputMenu = false;
  bool shortcutMenu = false;
  bool clipboardButton = false;
  bool takeControl = false;

  bool operator==(const ToolbarItems&) const = default;
};

// Nothing while the screen is inactive.
ToolbarItems toolbarItems(const ToolbarFacts& facts);

// The controlled-elsewhere badge: active, control not held, not view only.
bool showsControlledElsewhereBadge(const ToolbarFacts& facts);

}  // namespace velmoria::screen
