#pragma once

#include <memory>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::viewertest {

// Keeps a queue busy until released, so that work handed to it meanwhile
// waits; released at the latest when the hold goes.
class QueueHold {
 public:
  explicit QueueHold(platform::DispatchQueue& queue);
  ~QueueHold();
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

  void release();

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
};

// Runs `queues` in turn until each has run what was handed to it before:
// work that one hands to the next is done by the time this returns.
void drain(std::initializer_list<platform::DispatchQueue*> queues);

}  // namespace velmoria::viewertest
