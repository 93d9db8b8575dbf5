#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"

namespace velmoria {

// A key combination the viewer sends to the host as one gesture. The order
// of `modifiers` is the order of pressing and of the title.
struct MirrorShortcut {
  std::vector<MirrorModifier> modifiers;
  std::uint16_t key = 0;

  // The named system shortcuts, in the order the shortcut menu lists them.
  static MirrorShortcut missionControl() { return {{MirrorModifier::control}, 126}; }
  static MirrorShortcut switchApps() { return {{MirrorModifier::command}, 48}; }
  static MirrorShortcut spotlight() { return {{MirrorModifier::command}, 49}; }
  static MirrorShortcut hideApp() { return {{MirrorModifier::command}, 4}; }
  static MirrorShortcut quitApp() { return {{MirrorModifier::command}, 12}; }
  static MirrorShortcut lockScreen() { return {{MirrorModifier::control, MirrorModifier::command}, 12}; }

  // The shortcuts the local Control+Shift+Command combinations stand for.
  static std::array<MirrorShortcut, 4> localTriggers() {
    return {missionControl(), switchApps(), spotlight(), hideApp()};
  }
  static std::set<MirrorModifier> triggerModifiers() {
    return {MirrorModifier::control, MirrorModifier::shift, MirrorModifier::command};
  }

  // The menu label of a key: a glyph for Tab, Space, Escape and the arrows,
  // the upper-case letter for letter keys, none for any other key.
  static std::optional<std::string> keyLabel(std::uint16_t code);

  // The shortcut a local key-down stands for while exactly Control, Shift and
  // Command are held: H, Tab, Space or Up; none otherwise.
  static std::optional<MirrorShortcut> forLocalTrigger(std::uint16_t keyCode,
                                                       const std::set<MirrorModifier>& held);

  // The modifier glyphs followed by the key label; none without a label.
  std::optional<std::string> title() const;

  // "⌃⇧⌘" and the key label for a shortcut with a local trigger; none
  // otherwise.
  std::optional<std::string> localTriggerTitle() const;

  // Press the modifiers in order, tap the key, release them in reverse.
  std::vector<MirrorInputEvent> inputEvents() const;

  // The events that perform the shortcut while the user physically holds the
  // modifier key codes `held`: modifiers the shortcut does not use are lifted
  // and pressed again afterwards, those already held are left alone.
  std::vector<MirrorInputEvent> inputEvents(std::span<const std::uint16_t> held) const;

  bool operator==(const MirrorShortcut&) const = default;
};

}  // namespace velmoria

template <>
struct std::hash<velmoria::MirrorShortcut> {
  std::size_t operator()(const velmoria::MirrorShortcut& shortcut) const noexcept;
};
