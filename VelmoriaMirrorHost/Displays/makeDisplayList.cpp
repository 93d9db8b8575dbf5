/*
 * Chooses which displays the viewer is told about and in what order. The input is copied and
 * sorted by position, the displays that must appear are picked first, the remaining places are
 * filled from the left, and the picks are sorted again.
 */
#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"

#include <algorithm>
#include <tuple>

namespace velmoria {

void sortDisplaysByPosition(std::vector<MirrorRemoteDisplay>& displays) {
  std::stable_sort(displays.begin(), displays.end(),
                   [](const MirrorRemoteDisplay& a, const MirrorRemoteDisplay& b) {
                     return std::tie(a.x, a.y, a.id) < std::tie(b.x, b.y, b.id);
                   });
}

std::optional<MirrorDisplayList> makeDisplayList(const std::vector<MirrorRemoteDisplay>& displays,
                                                 std::uint32_t current) {
  const auto hasID = [](const std::vector<MirrorRemoteDisplay>& list, std::uint32_t id) {
    return std::any_of(list.begin(), list.end(), [&](const MirrorRemoteDisplay& d) { return d.id == id; });
  };
  if (!hasID(displays, current)) return std::nullopt;

  std::vector<MirrorRemoteDisplay> sorted = displays;
  sortDisplaysByPosition(sorted);

  std::vector<MirrorRemoteDisplay> picked;
  // Picked before the limit is checked, so that a current display at the far right is not crowded
  // out by those left of it.
  for (const auto& display : sorted) {
    if (display.isMain || display.id == current) picked.push_back(display);
  }
  for (const auto& display : sorted) {
    if (picked.size() >= MirrorDisplayList::maxDisplays) break;
    if (!hasID(picked, display.id)) picked.push_back(display);
  }
  // The picks are out of order here: with the current display rightmost, it was added before its
  // left neighbours.
  sortDisplaysByPosition(picked);

  MirrorDisplayList list;
  list.current = current;
  list.displays = std::move(picked);
  if (!list.isWellFormed()) return std::nullopt;
  return list;
}

}  // namespace velmoria
