#pragma once

#include <string>

#include "VelmoriaMirrorHost/Services/HostServices.h"

namespace velmoria::hosttest {

// The host's services for a test's own X server `display` that reach no
// service of the user's: sound only through `pulseServer`, the test's private
// sound server, and through none when it is empty. Keeps this process's
// libpulse clients from starting or finding a server of their own.
HostServices::Options quietHostServices(const std::string& display, const std::string& pulseServer = {});

}  // namespace velmoria::hosttest
