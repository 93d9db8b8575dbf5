/*
 * Copies the display controller's current values into plain structs, so that the rules for menus,
 * toolbar and status need no access to the controller. Each result is a snapshot: it does not
 * follow later changes, and callers must ask again after one.
 */
#include "VelmoriaMirrorScreen/Support/DisplayFacts.h"

namespace velmoria::screen {

InputFacts inputFacts(const MirrorDisplay& display) {
  // The values are positional and must keep the order InputFacts expects.
  return {display.hostLacksInputSupport(), display.mode().get() == MirrorDisplay::InputMode::viewOnly,
          display.hasControl().get()};
}

ToolbarFacts toolbarFacts(const MirrorDisplay& display, const ToolbarContext& context) {
  ToolbarFacts facts;
  facts.isActive = context.isActive;
  facts.hasPair = display.pair().get().has_value();
  facts.hasMenuItems = context.hasMenuItems;
  facts.canSwitchDisplays = display.canSwitchDisplays();
  facts.hasDisplays = display.displays().get().has_value();
  facts.inControl = display.role().get() == MirrorDisplayRole::control;
  facts.canUseClipboard = display.canUseClipboard();
  facts.hasControl = display.hasControl().get();
  facts.viewOnly = display.mode().get() == MirrorDisplay::InputMode::viewOnly;
  return facts;
}

StatusPhase statusPhase(MirrorDisplay::State state) {
  switch (state) {
    case MirrorDisplay::State::idle:
      return StatusPhase::idle;
    case MirrorDisplay::State::connecting:
      return StatusPhase::connecting;
    case MirrorDisplay::State::connected:
      return StatusPhase::connected;
    case MirrorDisplay::State::failed:
      return StatusPhase::failed;
    case MirrorDisplay::State::ended:
      return StatusPhase::ended;
  }
  // Reached only by a value outside the enumerators; it counts as idle, which statusContent()
  // presents as connecting.
  return StatusPhase::idle;
}

}  // namespace velmoria::screen
