#pragma once

#include <string_view>

#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria::platform {

// For objects that live on the main thread: called first in such an
// object's destructor, it reports a destruction on any other thread, which
// means a callback locked the object elsewhere and held its last reference.
// The report is logged with the object's name; a debug build (no NDEBUG)
// then aborts, so the fault is found where it happened.
void checkDestroyedOnMain(const MainQueue& main, std::string_view name);

}  // namespace velmoria::platform
