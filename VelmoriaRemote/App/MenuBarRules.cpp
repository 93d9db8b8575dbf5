#include "VelmoriaRemote/App/MenuBarRules.h"

namespace velmoria::MenuBarRules {

namespace {

const char* word(bool value) {
  return value ? "true" : "false";
}

}  // namespace

bool isInserted(bool showsMenuBarIcon, bool connected) {
  return showsMenuBarIcon || connected;
}

bool storedPreference(const std::optional<platform::DefaultsValue>& stored) {
  if (!stored) return true;
  return stored->boolValue().value_or(true);
}

std::string launchLine(bool showsMenuBarIcon) {
  return std::string("menu bar icon preference at launch: ") + word(showsMenuBarIcon);
}

std::string preferenceLine(bool showsMenuBarIcon, bool connected) {
  return std::string("menu bar icon preference: ") + word(showsMenuBarIcon) +
         ", shown: " + word(isInserted(showsMenuBarIcon, connected));
}

std::string sharingLine(bool connected, bool showsMenuBarIcon) {
  return std::string("sharing: ") + word(connected) +
         ", shown: " + word(isInserted(showsMenuBarIcon, connected));
}

}  // namespace velmoria::MenuBarRules
