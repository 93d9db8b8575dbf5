/*
 * Moves the caller's queue pointer out, leaving it null, and passes that reference on for release.
 */
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

#include <utility>

#include "VelmoriaPlatform/TestSupport/QueueRelease.h"

namespace velmoria::loopback {

void releaseWhenIdle(std::shared_ptr<platform::DispatchQueue>& queue) {
  testsupport::releaseQueue(std::exchange(queue, nullptr));
}

}  // namespace velmoria::loopback
