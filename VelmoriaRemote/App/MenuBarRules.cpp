/*
 * Turns the stored wish and the connection state into one shown-or-not answer, and lets both lines
 * that report "shown" take it from isInserted, so the log agrees with the rule.
 */
#include "VelmoriaRemote/App/MenuBarRules.h"

namespace velmoria::MenuBarRules {

namespace {

const char* word(bool value) {
  return value ? "true" : "false";
}

}  // namespace

bool isInserted(const State& state) {
  return state.showsMenuBarIcon || state.connected;
}

bool storedPreference(const std::optional<platform::DefaultsValue>& stored) {
  if (!stored) return true;
  return stored->boolValue().value_or(true);
}

std::string launchLine(bool showsMenuBarIcon) {
  return std::string("menu bar icon preference at launch: ") + word(showsMenuBarIcon);
}

std::string preferenceLine(const State& state) {
  // With the wish off and a viewer connected this reads "menu bar icon preference: false, shown:
  // true".
  return std::string("menu bar icon preference: ") + word(state.showsMenuBarIcon) +
         ", shown: " + word(isInserted(state));
}

std::string sharingLine(const State& state) {
  return std::string("sharing: ") + word(state.connected) + ", shown: " + word(isInserted(state));
}

}  // namespace velmoria::MenuBarRules
