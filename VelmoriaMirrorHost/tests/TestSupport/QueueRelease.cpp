#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"

#include <chrono>
#include <thread>

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

void releaseQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  // On the queue's own thread nothing can be waited for: the queue ends by itself.
  if (!queue || queue->isCurrent()) return;
  const auto deadline = std::chrono::steady_clock::now() + eventWait;
  // Each round runs what is queued so far: the completions of cancelled
  // operations, which hold their connection and it the queue.
  while (queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    queue->sync([] {});
    if (queue.use_count() > 1) std::this_thread::yield();
  }
  queue.reset();
}

}  // namespace velmoria::hosttest
