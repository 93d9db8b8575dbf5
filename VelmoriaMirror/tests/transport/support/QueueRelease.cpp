#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

#include <chrono>
#include <thread>

#include "VelmoriaMirror/tests/transport/support/Mailbox.h"

namespace velmoria::loopback {

void releaseWhenIdle(std::shared_ptr<platform::DispatchQueue>& queue) {
  if (!queue) return;
  const auto deadline = std::chrono::steady_clock::now() + eventWait;
  while (queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    queue->sync([] {});
    if (queue.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  queue.reset();
}

}  // namespace velmoria::loopback
