/*
 * Two ordered rule functions turn the input facts into a text key and a yes/no; both test the
 * host's missing support first, so it overrides view only and held control.
 */
#include "VelmoriaMirrorScreen/Menus/InputStatus.h"

namespace velmoria::screen {

std::optional<std::string_view> inputStatusText(const InputFacts& facts) {
  if (facts.hostLacksInputSupport) return "macInputPermissionTitle";
  if (facts.viewOnly) return "viewingInputViewOnly";
  if (facts.hasControl) return std::nullopt;
  return "viewingControlledElsewhere";
}

bool canChooseInputMode(const InputFacts& facts) {
  if (facts.hostLacksInputSupport) return false;
  return facts.hasControl || facts.viewOnly;
}

}  // namespace velmoria::screen
