#pragma once

#include <cstdint>

namespace velmoria {

// Whether a viewer may send input now (control) or only watches (view).
// MirrorDisplay::Role; declared on its own so that input surfaces need not
// see the controller.
enum class MirrorDisplayRole : std::uint8_t { control, view };

}  // namespace velmoria
