#include "VelmoriaPlatform/Dispatch/MainQueue.h"

#include <mutex>
#include <utility>

namespace velmoria::platform {

namespace {
std::mutex currentMutex;
std::shared_ptr<MainQueue>& installed() {
  static std::shared_ptr<MainQueue> queue;
  return queue;
}
}  // namespace

std::shared_ptr<MainQueue> MainQueue::current() {
  std::lock_guard lock(currentMutex);
  return installed();
}

void MainQueue::setCurrent(std::shared_ptr<MainQueue> queue) {
  std::shared_ptr<MainQueue> previous;
  {
    std::lock_guard lock(currentMutex);
    previous = std::exchange(installed(), std::move(queue));
  }
  // `previous` may be the last reference; it is released outside the lock.
}

}  // namespace velmoria::platform
