#pragma once

#include <avahi-common/thread-watch.h>
#include <avahi-common/watch.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"

namespace velmoria::platform {

// The event loop on which Avahi clients run: one thread of its own. Its
// owner creates it (the application once, a test per test) and hands it to
// every ServiceAdvertiser and ServiceResolver, and to the dialer's service
// lookups; each of them holds it, so it lives until the last of them and its
// owner have let it go. Then its thread is stopped and joined, also when the
// last reference goes on that thread itself (from a handler): the loop then
// ends after the running callback and another thread joins it. Either way
// `onStopped`, when given, is called once the thread is joined.
//
// The rest of this interface is for the Discovery layer's own types.
class AvahiLoop {
 public:
  using StoppedHandler = std::function<void()>;

  // Starts the loop's thread; throws DiscoveryError when it cannot.
  static std::shared_ptr<AvahiLoop> create(StoppedHandler onStopped = nullptr);
  ~AvahiLoop();

  AvahiLoop(const AvahiLoop&) = delete;
  AvahiLoop& operator=(const AvahiLoop&) = delete;

  const AvahiPoll* poll() const;
  bool onLoopThread() const;

  // Avahi calls need the loop's lock; code on the loop thread already holds
  // it. Avahi calls its callbacks only under the lock, so an object that
  // frees its Avahi objects under the lock before it goes is never called
  // back afterwards: that is the guard of every raw pointer handed to Avahi.
  class Lock {
   public:
    explicit Lock(AvahiLoop& loop);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AvahiLoop& loop_;
    bool locked_;
  };

  // Runs `task` on the loop thread after the current Avahi callback, in the
  // order posted. Callers hold the lock.
  void post(std::function<void()> task);

 private:
  explicit AvahiLoop(StoppedHandler onStopped);
  static void wake(AvahiTimeout* timeout, void* userdata);

  StoppedHandler onStopped_;
  AvahiThreadedPoll* threaded_ = nullptr;
  AvahiTimeout* wakeup_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  std::atomic<std::thread::id> thread_{};
};

// The failure that an Avahi error code stands for, with `what` leading the message.
DiscoveryFailure avahiFailure(int error, const std::string& what);

}  // namespace velmoria::platform
