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

// What decides whether the item is shown.
struct State {
  // The user's wish to see the item.
  bool showsMenuBarIcon = true;
  // At least one viewer is connected.
  bool connected = false;
};

// The item is in the tray while the user wants it or any viewer is
// connected.
bool isInserted(const State& state);

// The stored wish: a stored Boolean, else true (nothing stored, or not a
// Boolean).
bool storedPreference(const std::optional<platform::DefaultsValue>& stored);

std::string launchLine(bool showsMenuBarIcon);
// After the user's wish changed.
std::string preferenceLine(const State& state);
// After "some viewer is connected" changed.
std::string sharingLine(const State& state);

}  // namespace MenuBarRules
}  // namespace velmoria
