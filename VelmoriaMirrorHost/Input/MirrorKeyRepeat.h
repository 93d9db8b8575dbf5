#pragma once

#include <memory>

#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"

namespace velmoria::platform {
class InputPoster;
}

namespace velmoria {

// The user's key-repeat delay and interval, for the host's own repeat of the
// keys the viewer holds: XKB's setting of the display's core keyboard, read
// through `input`, or X's defaults (660 ms, 40 ms) without one. Asks the
// display each time, so a changed setting counts from the next repeat on.
platform::KeyRepeatSettings mirrorSystemKeyRepeat(const std::shared_ptr<platform::InputPoster>& input);

}  // namespace velmoria
