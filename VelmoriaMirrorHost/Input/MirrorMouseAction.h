#pragma once

#include <cstdint>

namespace velmoria {

// What a host-side mouse event does: move the pointer, press or release a
// button, or move with a button held.
enum class MirrorMouseAction : std::uint8_t { moved, down, up, dragged };

}  // namespace velmoria
