#pragma once

#include <functional>
#include <memory>

namespace velmoria::platform {

// The process's main thread as a queue: the engine posts its main-thread work
// here. The application installs one that posts into Qt's event loop; tests
// install a TestMainLoop.
class MainQueue {
 public:
  virtual ~MainQueue() = default;

  // Queues `work` to run on the main thread, in posting order. Callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  virtual bool isMainThread() const = 0;

  // The installed main queue; none until one is installed. Thread-safe.
  static std::shared_ptr<MainQueue> current();
  static void setCurrent(std::shared_ptr<MainQueue> queue);
};

}  // namespace velmoria::platform
