#pragma once

#include <optional>
#include <string_view>

namespace velmoria::screen {

// What the input rules read of a display controller.
struct InputFacts {
  bool hostLacksInputSupport = false;  // the host reported it may not post input
  bool viewOnly = false;               // the input mode is view only
  bool hasControl = false;             // this viewer holds control
};

// Why this window cannot control the remote computer, most important first:
// the host's missing permission, view only, control held elsewhere; none
// while this viewer controls it.
std::optional<std::string_view> inputStatusText(const InputFacts& facts);

// Whether the direct mode may be offered besides the current one.
bool canChooseInputMode(const InputFacts& facts);

}  // namespace velmoria::screen
