#pragma once

#include <optional>
#include <string>

#include "VelmoriaPlatform/Defaults/DefaultsValue.h"

namespace velmoria {

// When the menu-bar item is shown, and the three lines written about it to
// the "menu-bar" log. "Connected" means at least one viewer is connected to
// this computer, not that sharing is switched on.
namespace MenuBarRules {

// The defaults key of the user's wish to see the item.
inline constexpr const char* showsMenuBarIconKey = "showsMenuBarIcon";
// The log module of the three lines.
inline constexpr const char* logModule = "menu-bar";

// The item is in the tray while the user wants it or any viewer is
// connected.
bool isInserted(bool showsMenuBarIcon, bool connected);

// The stored wish: a stored Boolean, else true (nothing stored, or not a
// Boolean).
bool storedPreference(const std::optional<platform::DefaultsValue>& stored);

std::string launchLine(bool showsMenuBarIcon);
// After the user's wish changed.
std::string preferenceLine(bool showsMenuBarIcon, bool connected);
// After "some viewer is connected" changed.
std::string sharingLine(bool connected, bool showsMenuBarIcon);

}  // namespace MenuBarRules
}  // namespace velmoria
