#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaPlatform/Capture/CaptureDisplay.h"

namespace velmoria {

// The X screen's displays (RandR monitors) in the server's order, without
// mirrors; empty when the server cannot be reached. `xDisplay` names the X
// display (empty: $DISPLAY).
std::vector<MirrorRemoteDisplay> listActiveDisplays(const std::string& xDisplay = {});

// One display as the viewer sees it, named from `names` (empty when absent);
// none when it is smaller than one pixel either way or mirrors another.
std::optional<MirrorRemoteDisplay> makeRemoteDisplay(const platform::CaptureDisplay& display,
                                                     const std::map<std::uint32_t, std::string>& names);

}  // namespace velmoria
