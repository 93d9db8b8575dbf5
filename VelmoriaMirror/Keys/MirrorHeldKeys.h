#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace velmoria {

// The key codes the viewer currently holds down on the host.
struct MirrorHeldKeys {
  std::set<std::uint16_t> codes;

  // True when the code was not held before.
  bool insert(std::uint16_t code) { return codes.insert(code).second; }
  // True when the code was held.
  bool remove(std::uint16_t code) { return codes.erase(code) > 0; }
  bool contains(std::uint16_t code) const { return codes.contains(code); }

  // The held keys that are Control, Option, Shift or Command (either side),
  // ascending; Caps Lock is left out.
  std::vector<std::uint16_t> sortedCodes() const;

  // Every held code in the order to let go of them: ordinary keys first, then
  // the modifier keys and Caps Lock that shape them, each part ascending.
  std::vector<std::uint16_t> releaseOrder() const;

  bool operator==(const MirrorHeldKeys&) const = default;
};

}  // namespace velmoria
