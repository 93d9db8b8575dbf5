#include "VelmoriaPlatform/Input/MacKeyEvdev.h"

#include <xkbcommon/xkbcommon.h>

#include <string>

#include "VelmoriaPlatform/Input/MacKeyPositions.h"

namespace velmoria::platform {
namespace {

// XKB keycodes of the evdev rules are evdev keycodes plus 8.
constexpr std::uint32_t xkbEvdevOffset = 8;

// The evdev keycodes section, compiled once; its names do not depend on the
// layout.
xkb_keymap* evdevKeymap() {
  static xkb_keymap* const keymap = [] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) return static_cast<xkb_keymap*>(nullptr);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* compiled = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return compiled;
  }();
  return keymap;
}

}  // namespace

std::optional<std::uint32_t> evdevKeycodeForXkbKeyName(std::string_view name) {
  xkb_keymap* keymap = evdevKeymap();
  if (keymap == nullptr || name.empty()) return std::nullopt;
  const xkb_keycode_t code = xkb_keymap_key_by_name(keymap, std::string(name).c_str());
  if (code == XKB_KEYCODE_INVALID || code < xkbEvdevOffset) return std::nullopt;
  return code - xkbEvdevOffset;
}

std::optional<std::uint32_t> evdevKeycodeForMacKeyCode(std::uint16_t macKeyCode) {
  return evdevKeycodeForXkbKeyName(xkbKeyNameForMacKeyCode(macKeyCode));
}

}  // namespace velmoria::platform
