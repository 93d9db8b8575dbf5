#pragma once

#include <stdexcept>

namespace velmoria {

// A start found nothing to capture: not the asked window; neither the asked
// display nor the main display; not a composition tile's display.
class MirrorCaptureNoDisplay : public std::runtime_error {
 public:
  MirrorCaptureNoDisplay() : std::runtime_error("nothing to capture") {}
};

}  // namespace velmoria
