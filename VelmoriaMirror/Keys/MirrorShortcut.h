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

  // The named system shortcuts, in the order the shortcut menu lists them:
  // the chords a GNOME desktop answers by default (the host posts command as
  // Super, option as Alt): the activities overview (Super+S), switching
  // applications (Alt+Tab), the applications with their search (Super+A),
  // hiding the window (Super+H), quitting the application (Ctrl+Q), locking
  // the screen (Super+L).
  static MirrorShortcut missionControl() { return {{MirrorModifier::command}, 1}; }
  static MirrorShortcut switchApps() { return {{MirrorModifier::option}, 48}; }
  static MirrorShortcut spotlight() { return {{MirrorModifier::command}, 0}; }
  static MirrorShortcut hideApp() { return {{MirrorModifier::command}, 4}; }
  static MirrorShortcut quitApp() { return {{MirrorModifier::control}, 12}; }
  static MirrorShortcut lockScreen() { return {{MirrorModifier::command}, 37}; }

  // The shortcuts the local Control+Shift+Command combinations stand for.
  static std::array<MirrorShortcut, 4> localTriggers() {
    return {missionControl(), switchApps(), spotlight(), hideApp()};
  }
  static std::set<MirrorModifier> triggerModifiers() {
    return {MirrorModifier::control, MirrorModifier::shift, MirrorModifier::command};
  }

  // The menu label of a key as a Linux keyboard names it: "Tab", "Space",
  // "Esc", "Left", "Right", "Down", "Up", the upper-case letter for letter
  // keys, none for any other key.
  static std::optional<std::string> keyLabel(std::uint16_t code);

  // The shortcut a local key-down stands for while exactly Control, Shift and
  // Command are held: Up (missionControl), Tab (switchApps), Space
  // (spotlight) or H (hideApp); none otherwise.
  static std::optional<MirrorShortcut> forLocalTrigger(std::uint16_t keyCode,
                                                       const std::set<MirrorModifier>& held);
  // The key of this shortcut's local trigger; none for a shortcut without.
  std::optional<std::uint16_t> localTriggerKey() const;

  // The modifiers' key names and the key label joined by "+" ("Super+S");
  // none without a label.
  std::optional<std::string> title() const;

  // "Ctrl+Shift+Super+" and the trigger key's label for a shortcut with a
  // local trigger; none otherwise.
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
