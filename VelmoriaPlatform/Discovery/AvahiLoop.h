#pragma once

// Internal to the Discovery layer: the one thread on which every Avahi client
// of the process runs, and what its users share.

#include <avahi-common/thread-watch.h>
#include <avahi-common/watch.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"

namespace velmoria::platform {

class AvahiLoop {
 public:
  // Started on first use and kept for the life of the process, so that no
  // object ever has to stop the thread it may be running on.
  static AvahiLoop& shared();

  const AvahiPoll* poll() const;
  bool onLoopThread() const;

  // Avahi calls need the loop's lock; code on the loop thread already holds it.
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
  AvahiLoop();
  static void wake(AvahiTimeout* timeout, void* userdata);

  AvahiThreadedPoll* threaded_ = nullptr;
  AvahiTimeout* wakeup_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  std::atomic<std::thread::id> thread_{};
};

// The failure that an Avahi error code stands for, with `what` leading the message.
DiscoveryFailure avahiFailure(int error, const std::string& what);

}  // namespace velmoria::platform
