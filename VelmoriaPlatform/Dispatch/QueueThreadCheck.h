#pragma once

#include <string_view>

namespace velmoria::platform {

class DispatchQueue;

// For objects confined to one queue (every call made there, every callback
// hopping there and locking the object only there): called first in such an
// object's destructor, it reports a destruction on any other thread, which
// means a callback locked the object elsewhere and held its last reference,
// or its owner let go of it elsewhere. The report is logged with the
// object's name and the queue's label; a debug build (no NDEBUG) then
// aborts, so the fault is found where it happened.
void checkDestroyedOnQueue(const DispatchQueue& queue, std::string_view name);

}  // namespace velmoria::platform
