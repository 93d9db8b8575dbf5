/*
 * Checks a display list in one pass that collects the ids, then tests the current id and the sizes
 * against it.
 */
#include "VelmoriaMirror/Display/MirrorDisplayList.h"

#include <algorithm>
#include <unordered_set>

namespace velmoria {

bool MirrorDisplayList::isWellFormed() const {
  if (displays.empty() || displays.size() > maxDisplays) return false;
  std::unordered_set<std::uint32_t> ids;
  for (const MirrorRemoteDisplay& display : displays) {
    if (display.id == 0) return false;
    // insert reports false for an id already present, so ids 1, 2, 1 fail at the third.
    if (!ids.insert(display.id).second) return false;
  }
  if (!ids.contains(current)) return false;
  return std::all_of(displays.begin(), displays.end(), [](const MirrorRemoteDisplay& display) {
    return display.width != 0 && display.height != 0;
  });
}

}  // namespace velmoria
