#pragma once

#include <memory>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::platform {

// Owns `object` (made with new) so that it is destroyed on `queue` wherever
// its last reference goes: at once when that is on the queue, else within a
// sync() onto it, so that letting go still returns only once the object is
// gone. For an object confined to `queue` whose owner may let go of it on
// any thread. The object holds `queue` itself (this owner holds it weakly),
// and its last reference must never go on a thread that `queue` may be
// waiting for.
template <class T>
std::shared_ptr<T> destroyedOnQueue(T* object, const std::shared_ptr<DispatchQueue>& queue) {
  return std::shared_ptr<T>(object, [weak = std::weak_ptr<DispatchQueue>(queue)](T* going) {
    const std::shared_ptr<DispatchQueue> target = weak.lock();
    if (!target || target->isCurrent()) {
      delete going;
      return;
    }
    target->sync([going] { delete going; });
  });
}

}  // namespace velmoria::platform
