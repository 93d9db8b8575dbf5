/*
 * Occupies a queue with a block that waits on a shared gate. The constructor returns only once
 * that block is running, so work queued afterwards stays behind it. release() opens the gate for
 * good.
 */
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"

#include <condition_variable>
#include <mutex>

namespace velmoria::viewertest {

struct QueueHold::Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};

QueueHold::QueueHold(platform::DispatchQueue& queue) : gate_(std::make_shared<Gate>()) {
  queue.async([gate = gate_] {
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    // Waiting gives up the mutex, which lets the constructor and release() take it.
    gate->changed.wait(lock, [&] { return gate->open; });
  });
  // Held from here on, whatever is handed to the queue next.
  std::unique_lock lock(gate_->mutex);
  gate_->changed.wait(lock, [&] { return gate_->entered; });
}

QueueHold::~QueueHold() {
  release();
}

void QueueHold::release() {
  std::lock_guard lock(gate_->mutex);
  gate_->open = true;
  gate_->changed.notify_all();
}

void drain(std::initializer_list<platform::DispatchQueue*> queues) {
  // Order matters: list a queue before the one it hands work to.
  for (auto* queue : queues) queue->sync([] {});
}

}  // namespace velmoria::viewertest
