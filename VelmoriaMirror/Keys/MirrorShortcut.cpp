/*
 * Maps local trigger chords to host shortcuts, labels both for display, and expands a shortcut
 * into key events. The trigger key and the key sent are separate things: local Up, for instance,
 * stands for Command with key 1. Expansion comes in two forms, one that presses every modifier
 * itself and one that works around modifiers the user is already holding. The hash at the end
 * covers the same two fields that equality compares.
 */
#include "VelmoriaMirror/Keys/MirrorShortcut.h"

#include <algorithm>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria {

std::optional<std::string> MirrorShortcut::keyLabel(std::uint16_t code) {
  switch (code) {
    case 48:
      return "Tab";
    case 49:
      return "Space";
    case 53:
      return "Esc";
    case 123:
      return "Left";
    case 124:
      return "Right";
    case 125:
      return "Down";
    case 126:
      return "Up";
    default:
      break;
  }
  // `letterCodes` and `letters` share their index: code 1 is at index 18, where the letter is "s",
  // so the label is "S".
  for (std::size_t i = 0; i < MirrorKeyMap::letterCodes.size(); ++i) {
    if (MirrorKeyMap::letterCodes[i] == code) {
      return std::string(1, static_cast<char>(MirrorKeyMap::letters[i] - 'a' + 'A'));
    }
  }
  return std::nullopt;
}

std::optional<MirrorShortcut> MirrorShortcut::forLocalTrigger(std::uint16_t keyCode,
                                                              const std::set<MirrorModifier>& held) {
  // The sets must match exactly, so also holding Option gives no shortcut.
  if (held != triggerModifiers()) return std::nullopt;
  switch (keyCode) {
    case 4:
      return hideApp();
    case 48:
      return switchApps();
    case 49:
      return spotlight();
    case 126:
      return missionControl();
    default:
      return std::nullopt;
  }
}

// The inverse of forLocalTrigger; the two lists of key codes have to change together. Equality
// includes modifier order as well as the key.
std::optional<std::uint16_t> MirrorShortcut::localTriggerKey() const {
  if (*this == missionControl()) return 126;
  if (*this == switchApps()) return 48;
  if (*this == spotlight()) return 49;
  if (*this == hideApp()) return 4;
  return std::nullopt;
}

std::optional<std::string> MirrorShortcut::title() const {
  const std::optional<std::string> label = keyLabel(key);
  if (!label) return std::nullopt;
  std::string text;
  // The inner `+=` returns `text`, so each name is followed by its own "+": switchApps becomes
  // "Alt+" and then "Alt+Tab".
  for (const MirrorModifier modifier : modifiers) (text += keyName(modifier)) += '+';
  return text + *label;
}

std::optional<std::string> MirrorShortcut::localTriggerTitle() const {
  const std::optional<std::uint16_t> trigger = localTriggerKey();
  if (!trigger) return std::nullopt;
  const std::optional<std::string> label = keyLabel(*trigger);
  if (!label) return std::nullopt;
  // The fixed prefix spells out triggerModifiers() and must change with it.
  return "Ctrl+Shift+Super+" + *label;
}

std::vector<MirrorInputEvent> MirrorShortcut::inputEvents() const {
  std::vector<MirrorInputEvent> events;
  for (const MirrorModifier modifier : modifiers)
    events.push_back(MirrorInputEvent::key(keyCode(modifier), true));
  events.push_back(MirrorInputEvent::key(key, true));
  events.push_back(MirrorInputEvent::key(key, false));
  for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
    events.push_back(MirrorInputEvent::key(keyCode(*modifier), false));
  }
  return events;
}

// Splits the work into held keys to lift and modifiers to add. With 55, 56 and 59 held, switchApps
// lifts those three, presses 58, taps 48, releases 58 and presses 55, 56 and 59 again. Either side
// satisfies a modifier: with 54 held, missionControl presses no Command key of its own.
std::vector<MirrorInputEvent> MirrorShortcut::inputEvents(std::span<const std::uint16_t> held) const {
  const auto wants = [this](MirrorModifier modifier) {
    return std::find(modifiers.begin(), modifiers.end(), modifier) != modifiers.end();
  };
  std::vector<std::uint16_t> unwanted;
  for (const std::uint16_t code : held) {
    const std::optional<MirrorModifier> modifier = modifierForKeyCode(code);
    // Codes that are not modifiers are skipped, so an ordinary held key is neither lifted nor
    // pressed again.
    if (modifier && !wants(*modifier)) unwanted.push_back(code);
  }
  std::vector<std::uint16_t> missing;
  for (const MirrorModifier modifier : modifiers) {
    const bool isHeld = std::any_of(held.begin(), held.end(), [modifier](std::uint16_t code) {
      return modifierForKeyCode(code) == modifier;
    });
    if (!isHeld) missing.push_back(keyCode(modifier));
  }

  std::vector<MirrorInputEvent> events;
  // Lifting comes before the tap, or the host would see a chord with extra modifiers.
  for (const std::uint16_t code : unwanted) events.push_back(MirrorInputEvent::key(code, false));
  for (const std::uint16_t code : missing) events.push_back(MirrorInputEvent::key(code, true));
  events.push_back(MirrorInputEvent::key(key, true));
  events.push_back(MirrorInputEvent::key(key, false));
  for (auto code = missing.rbegin(); code != missing.rend(); ++code) {
    events.push_back(MirrorInputEvent::key(*code, false));
  }
  // The user still has these keys down, so the host must end up holding them again.
  for (const std::uint16_t code : unwanted) events.push_back(MirrorInputEvent::key(code, true));
  return events;
}

}  // namespace velmoria

std::size_t std::hash<velmoria::MirrorShortcut>::operator()(
    const velmoria::MirrorShortcut& shortcut) const noexcept {
  // Each step mixes into the seed left by the one before, so modifier order affects the result, in
  // line with equality, which compares the vectors in order.
  std::size_t seed = shortcut.modifiers.size();
  const auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  for (const velmoria::MirrorModifier modifier : shortcut.modifiers) mix(static_cast<std::size_t>(modifier));
  mix(shortcut.key);
  return seed;
}
