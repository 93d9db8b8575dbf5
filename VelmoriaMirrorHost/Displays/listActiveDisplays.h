#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaPlatform/Capture/CaptureDisplay.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"

namespace velmoria {

// The X screen's displays (RandR monitors) in the server's order, without
// mirrors; empty when the server of `x` cannot be reached.
std::vector<MirrorRemoteDisplay> listActiveDisplays(platform::XConnectionService& x);

// One display as the viewer sees it, named from `names` (empty when absent);
// none when it is smaller than one pixel either way or mirrors another.
std::optional<MirrorRemoteDisplay> makeRemoteDisplay(const platform::CaptureDisplay& display,
                                                     const std::map<std::uint32_t, std::string>& names);

}  // namespace velmoria
