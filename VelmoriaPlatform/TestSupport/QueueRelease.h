#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::testsupport {

// Releases `queue` on the calling thread once every other holder (a
// connection finishing its cancelled reads, a task in flight) has let go,
// so that its thread is joined before this returns: nothing of the test can
// be called from it afterwards, and it does not run into the program's exit
// cleanup (OpenSSL's among it). Each round runs what is queued so far, the
// completions that hold the connections and they the queue. Gives up after
// eventWait, or at once on the queue's own thread, and lets go anyway;
// false then, and the queue's label is written to standard error.
inline bool releaseQueue(std::shared_ptr<platform::DispatchQueue> queue) {
  if (!queue) return true;
  if (queue->isCurrent()) return false;  // it ends by itself
  const auto deadline = std::chrono::steady_clock::now() + eventWait;
  while (queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    queue->sync([] {});
    if (queue.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool alone = queue.use_count() == 1;
  if (!alone)
    std::fprintf(stderr, "test support: queue %s still held after the wait\n", queue->label().c_str());
  queue.reset();
  return alone;
}

}  // namespace velmoria::testsupport
