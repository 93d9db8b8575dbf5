#pragma once

#include "VelmoriaPlatform/Dispatch/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmoria::platform {

// A main queue driven by the test: posted work runs only inside runUntilIdle
// or runUntil, on the thread that created the loop (the "main thread").
class TestMainLoop : public MainQueue {
 public:
  TestMainLoop();

  void post(std::function<void()> work) override;
  bool isMainThread() const override;

  // Runs posted work, including work posted meanwhile, until none is left.
  // Returns the number of items run.
  std::size_t runUntilIdle();

  // Runs posted work as it arrives until `done` holds (checked before the
  // first item and after each one); false when `timeout` passes first.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  bool runOne();

  const std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> work_;
};

}  // namespace velmoria::platform
