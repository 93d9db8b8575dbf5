#pragma once

#include <string>

namespace velmoria::platform {

// What this process may do on an X display, checked afresh on every call
// (each opens its own short connection): X has no permission prompts, so
// "allowed" means the display opens and the needed extension or request
// works. `display` is ":N", or empty for $DISPLAY.
namespace DisplayCapabilities {

// The display opens and offers XTEST, through which input is posted.
bool inputPostingAvailable(const std::string& display = {});

// The display opens and one pixel of its root window can be read.
bool screenReadable(const std::string& display = {});

}  // namespace DisplayCapabilities

}  // namespace velmoria::platform
