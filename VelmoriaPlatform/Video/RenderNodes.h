#pragma once

#include <string>
#include <vector>

namespace velmoria::platform {

// The paths of the machine's DRM render nodes (/dev/dri/renderD*), in name
// order; none when there are none.
std::vector<std::string> renderNodes();

}  // namespace velmoria::platform
