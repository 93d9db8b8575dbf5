/*
 * Derives two lists from the held key codes, both in the iteration order of codes: one keeps only
 * codes that map to a modifier, the other holds them all.
 */
#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"

namespace velmoria {

std::vector<std::uint16_t> MirrorHeldKeys::sortedCodes() const {
  std::vector<std::uint16_t> sorted;
  for (const std::uint16_t code : codes) {
    if (modifierForKeyCode(code)) sorted.push_back(code);
  }
  return sorted;
}

std::vector<std::uint16_t> MirrorHeldKeys::releaseOrder() const {
  const std::set<std::uint16_t>& modifierKeys = MirrorKeyMap::modifierKeyCodes();
  std::vector<std::uint16_t> order;
  order.reserve(codes.size());
  // Ordinary keys go first, so they are released while their modifiers are still down.
  for (const std::uint16_t code : codes) {
    if (!modifierKeys.contains(code)) order.push_back(code);
  }
  for (const std::uint16_t code : codes) {
    if (modifierKeys.contains(code)) order.push_back(code);
  }
  return order;
}

}  // namespace velmoria
