#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"

namespace velmoria {

// Stable sort by x, then y, then id.
void sortDisplaysByPosition(std::vector<MirrorRemoteDisplay>& displays);

// The list sent to the viewer: the main and the `current` display, then the
// others from the left until eight are chosen, all ordered by position;
// `canShowAll` and `isShowingAll` false. None when `current` is not among
// `displays` or the list would not be well formed.
std::optional<MirrorDisplayList> makeDisplayList(const std::vector<MirrorRemoteDisplay>& displays,
                                                 std::uint32_t current);

}  // namespace velmoria
