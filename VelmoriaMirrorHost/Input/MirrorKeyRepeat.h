#pragma once

#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"

namespace velmoria {

// The user's key-repeat delay and interval, for the host's own repeat of the
// keys the viewer holds: XKB's setting of the display's core keyboard, or
// X's defaults (660 ms, 40 ms) while no display answers. Asks the display
// each time, so a changed setting counts from the next repeat on.
platform::KeyRepeatSettings mirrorSystemKeyRepeat();

}  // namespace velmoria
