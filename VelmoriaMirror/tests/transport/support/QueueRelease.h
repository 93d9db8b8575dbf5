#pragma once

#include <memory>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::loopback {

// Lets `queue` run until nothing but the caller holds it (connections and
// listeners let go of their queues once their cancellation has run), then
// releases it here, which joins its thread. A test that ends this way leaves
// no queue thread running into the process's exit, where the TLS library's
// cleanup would race with the thread's own.
void releaseWhenIdle(std::shared_ptr<platform::DispatchQueue>& queue);

}  // namespace velmoria::loopback
