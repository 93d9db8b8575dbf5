/*
 * Works out which key strokes bring the host in line with a local key event. The event's flags are
 * first resolved into the modifier keys that ought to be down, and the difference from the held
 * codes becomes releases and presses. A Caps Lock tap and the event's own key follow in that
 * order, so the key lands under the right modifiers. Nothing is remembered between calls: the
 * caller passes in what the host already has and must update it from the strokes returned.
 */
#include "VelmoriaMirror/Keys/MirrorMacKeyInput.h"

#include <algorithm>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"

namespace velmoria::MirrorMacKeyInput {
namespace {

bool containsCode(std::span<const std::uint16_t> codes, std::uint16_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

std::vector<Stroke> modifierStrokes(std::uint64_t flags, std::span<const std::uint16_t> held) {
  std::vector<std::uint16_t> wanted;
  for (const ModifierGroup& group : modifierGroups) {
    const std::size_t before = wanted.size();
    for (const ModifierKey& key : {group.first, group.second}) {
      if ((flags & key.deviceBit) != 0) wanted.push_back(key.code);
    }
    if (wanted.size() != before || (flags & group.flag) == 0) continue;
    // A modifier reported without its side (synthesised events): keep the
    // key of that group already held, or press the left one.
    const auto heldKey = std::find_if(held.begin(), held.end(), [&group](std::uint16_t code) {
      // With only the group flag for shift set, a held 60 stays wanted and yields no stroke, while
      // an empty `held` yields a press of 56.
      return code == group.first.code || code == group.second.code;
    });
    wanted.push_back(heldKey != held.end() ? *heldKey : group.first.code);
  }

  std::vector<Stroke> result;
  for (const std::uint16_t code : held) {
    if (modifierForKeyCode(code) && !containsCode(wanted, code)) result.push_back({code, false});
  }
  for (const std::uint16_t code : wanted) {
    if (!containsCode(held, code)) result.push_back({code, true});
  }
  return result;
}

std::vector<Stroke> strokes(Kind kind, std::uint16_t code, bool isRepeat, std::uint64_t flags,
                            std::span<const std::uint16_t> held, bool capsLock) {
  std::vector<Stroke> result = modifierStrokes(flags, held);
  // Caps Lock toggles, so a differing state takes one full tap.
  if (capsLock != ((flags & capsLockFlag) != 0)) {
    result.push_back({MirrorKeyMap::capsLock, true});
    result.push_back({MirrorKeyMap::capsLock, false});
  }
  if (code == MirrorKeyMap::capsLock || code == functionKey || modifierForKeyCode(code)) return result;
  switch (kind) {
    case Kind::down:
      // A repeat drops only its own key; modifier or Caps Lock changes found above are still
      // returned.
      if (!isRepeat) result.push_back({code, true});
      break;
    case Kind::up:
      result.push_back({code, false});
      break;
    case Kind::flagsChanged:
      break;
  }
  return result;
}

}  // namespace velmoria::MirrorMacKeyInput
