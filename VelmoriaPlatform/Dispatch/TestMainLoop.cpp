/*
 * Holds posted work in a mutex-guarded deque that the creating thread drains from the front, so
 * items run in posting order. Both run methods go through runOne and throw std::logic_error on any
 * other thread. Posting wakes a runUntil that waits on an empty queue.
 */
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

#include <stdexcept>

namespace velmoria::platform {

TestMainLoop::TestMainLoop() : mainThread_(std::this_thread::get_id()) {}

void TestMainLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  posted_.notify_all();
}

bool TestMainLoop::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

bool TestMainLoop::runOne() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (work_.empty()) return false;
    next = std::move(work_.front());
    work_.pop_front();
  }
  // Runs with the mutex released, so the item can post more work without deadlocking.
  next();
  return true;
}

std::size_t TestMainLoop::runUntilIdle() {
  if (!isMainThread()) throw std::logic_error("TestMainLoop runs on the thread that created it");
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

bool TestMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (!isMainThread()) throw std::logic_error("TestMainLoop runs on the thread that created it");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (runOne()) continue;
    std::unique_lock lock(mutex_);
    // The predicate also catches work posted since runOne found nothing. On timeout `done` is
    // asked once more, as another thread may have fulfilled it without posting.
    if (!posted_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return done();
  }
  return true;
}

}  // namespace velmoria::platform
