/*
 * Lists the device paths that match the render-node pattern, sorted by glob; a failed search gives
 * an empty list.
 */
#include "VelmoriaPlatform/Video/RenderNodes.h"

#include <glob.h>

namespace velmoria::platform {

std::vector<std::string> renderNodes() {
  std::vector<std::string> nodes;
  glob_t found{};
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) nodes.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return nodes;
}

}  // namespace velmoria::platform
