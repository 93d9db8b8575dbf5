#pragma once

#include "VelmoriaMirrorHost/Services/HostServices.h"

namespace velmoria::hosttest {

// `options` for a test's own X server (`display`) made to reach no service
// of the user's: sound only through `pulseServer`, the test's private sound
// server, and through none when it is empty. Keeps this process's libpulse
// clients from starting or finding a server of their own.
HostServices::Options quietHostServices(HostServices::Options options);

}  // namespace velmoria::hosttest
