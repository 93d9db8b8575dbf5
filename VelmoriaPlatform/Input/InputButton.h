#pragma once

#include <cstdint>

namespace velmoria::platform {

// The pointer buttons the input layer presses, by their X button numbers.
enum class InputButton : std::uint8_t { left = 1, middle = 2, right = 3 };

}  // namespace velmoria::platform
