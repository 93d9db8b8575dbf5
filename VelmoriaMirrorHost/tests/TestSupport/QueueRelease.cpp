/*
 * Passes the caller's reference on by move, so this wrapper keeps no extra holder during the wait.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"

#include <utility>

#include "VelmoriaPlatform/TestSupport/QueueRelease.h"

namespace velmoria::hosttest {

void releaseQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  testsupport::releaseQueue(std::move(queue));
}

}  // namespace velmoria::hosttest
