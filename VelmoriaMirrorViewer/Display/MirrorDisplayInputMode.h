#pragma once

#include <cstdint>

namespace velmoria {

// How the window's input reaches the host: directly, as a trackpad (taken as
// direct here), or not at all.
enum class MirrorDisplayInputMode : std::uint8_t { direct, trackpad, viewOnly };

}  // namespace velmoria
