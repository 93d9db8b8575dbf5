#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::platform {

// Binds a completion to the queue of whoever asked for the work: the queue
// whose task calls onCallersQueue, or `fallback` when the call comes from no
// queue. The returned function may then be called on any thread, any
// number of times; each call runs `completion` as a task of that queue,
// never within the call itself, with the arguments copied. The queue is held
// until the completion has run. An empty completion makes calls do nothing.
// The arguments are named explicitly: onCallersQueue<Result<void, E>>(...).
template <class... Args>
std::function<void(Args...)> onCallersQueue(std::type_identity_t<std::function<void(Args...)>> completion,
                                            std::shared_ptr<DispatchQueue> fallback) {
  std::shared_ptr<DispatchQueue> target = DispatchQueue::current();
  if (!target) target = std::move(fallback);
  return [target = std::move(target), completion = std::move(completion)](Args... args) {
    if (!completion || !target) return;
    target->async([completion, ... args = std::move(args)]() mutable { completion(std::move(args)...); });
  };
}

}  // namespace velmoria::platform
