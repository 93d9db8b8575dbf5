#pragma once

#include "VelmoriaMirrorScreen/Menus/InputStatus.h"
#include "VelmoriaMirrorScreen/Menus/ToolbarItems.h"
#include "VelmoriaMirrorScreen/Status/StatusContent.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria::screen {

// The display controller's state as the pure rules read it.
InputFacts inputFacts(const MirrorDisplay& display);
// What the toolbar knows besides the display controller.
struct ToolbarContext {
  bool isActive = false;
  bool hasMenuItems = false;
};
ToolbarFacts toolbarFacts(const MirrorDisplay& display, const ToolbarContext& context);
StatusPhase statusPhase(MirrorDisplay::State state);

}  // namespace velmoria::screen
