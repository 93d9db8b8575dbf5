#pragma once

#include <QWidget>

namespace velmoria::ui {
class FormWindowSurface;
class MacFormSection;
class MacFormStack;
class MacSwitch;
}  // namespace velmoria::ui

namespace velmoria::uitest {

// A settings form like the application's main window: three sections with
// icons, switches, row buttons and a note, in a form window surface 460
// wide.
struct SampleForm {
  QWidget* window = nullptr;
  ui::FormWindowSurface* surface = nullptr;
  ui::MacFormStack* stack = nullptr;
  ui::MacFormSection* computers = nullptr;  // titled, with an accessory; two rows with pictures
  ui::MacFormSection* sharing = nullptr;    // three rows with symbols
  ui::MacFormSection* general = nullptr;    // three rows, switches
  ui::MacSwitch* sharingSwitch = nullptr;   // on
  ui::MacSwitch* loginSwitch = nullptr;     // off
};

// Built hidden; the caller owns `window`.
SampleForm makeSampleForm();

}  // namespace velmoria::uitest
