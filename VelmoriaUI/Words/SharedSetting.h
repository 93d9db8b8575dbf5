#pragma once

#include <QString>

class QWidget;

namespace velmoria::ui {

class MacFormSymbol;

// The two settings whose wording the kit shares between products.
enum class SharedSetting { showInMenuBar, openAtLogin };

namespace SharedSettings {

// The setting's title, from the kit's texts.
QString title(SharedSetting setting);
// The name of the setting's symbol.
QString symbolName(SharedSetting setting);
// The setting's row icon: a MacFormSymbol of its symbol, without a label.
MacFormSymbol* icon(SharedSetting setting, QWidget* parent = nullptr);

}  // namespace SharedSettings

// The texts shown around the login item.
namespace LoginItemsWords {

// Shown while starting at login waits for the user's approval.
QString needsApproval();
// The label of the button that opens the login-items settings.
QString openSettings();

}  // namespace LoginItemsWords

}  // namespace velmoria::ui
