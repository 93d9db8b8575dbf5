/*
 * Maps each shared setting to its text key and symbol name, and looks the wording up in uiTexts().
 */
#include "VelmoriaUI/Words/SharedSetting.h"

#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Words/UITexts.h"

namespace velmoria::ui {

QString SharedSettings::title(SharedSetting setting) {
  // Anything other than showInMenuBar takes the second key, here and in symbolName(), so a third
  // setting would need its own branch in both.
  return uiTexts().text(setting == SharedSetting::showInMenuBar ? "sharedShowInMenuBar"
                                                                : "sharedOpenAtLogin");
}

QString SharedSettings::symbolName(SharedSetting setting) {
  return setting == SharedSetting::showInMenuBar ? QStringLiteral("menubar.rectangle")
                                                 : QStringLiteral("power");
}

MacFormSymbol* SharedSettings::icon(SharedSetting setting, QWidget* parent) {
  // Without a parent, the caller has to take ownership of the icon.
  return new MacFormSymbol(symbolName(setting), parent);
}

QString LoginItemsWords::needsApproval() {
  return uiTexts().text("sharedLoginItemsNeedsApproval");
}

QString LoginItemsWords::openSettings() {
  return uiTexts().text("sharedLoginItemsOpenSettings");
}

}  // namespace velmoria::ui
