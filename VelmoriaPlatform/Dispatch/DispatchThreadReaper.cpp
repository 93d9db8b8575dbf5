#include "VelmoriaPlatform/Dispatch/DispatchThreadReaper.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velmoria::platform {

namespace {
struct Finishing {
  std::thread thread;
  DispatchThreadReaper::FinishedFlag finished;
};

// Never destroyed: queue threads may still use it while the process exits.
struct Reaper {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Finishing> threads;
  // Set once the exit's join has run: a thread handed in later is let go.
  bool exiting = false;
};

Reaper& reaper() {
  static auto* instance = new Reaper;
  return *instance;
}

void joinAtExit() {
  auto& shared = reaper();
  std::vector<Finishing> threads;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock lock(shared.mutex);
  shared.exiting = true;
  threads.swap(shared.threads);
  for (auto& item : threads) {
    // A thread stuck in its last task must not hang the exit: it is left running.
    if (shared.changed.wait_until(lock, deadline, [&] { return item.finished->load(); })) {
      item.thread.join();
    } else {
      item.thread.detach();
    }
  }
}
}  // namespace

void DispatchThreadReaper::adopt(std::thread thread, FinishedFlag finished) {
  static const bool registered = [] {
    std::atexit(joinAtExit);
    return true;
  }();
  (void)registered;
  auto& shared = reaper();
  std::vector<Finishing> done;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.exiting) {
      // Released while the process exits, after the last join: nobody is
      // left to join it, and a thread kept unjoined would be leaked.
      thread.detach();
      return;
    }
    auto& threads = shared.threads;
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->finished->load()) {
        done.push_back(std::move(*it));
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    threads.push_back(Finishing{std::move(thread), std::move(finished)});
  }
  // These have returned from their work; joining them takes no time.
  for (auto& item : done) item.thread.join();
}

void DispatchThreadReaper::markFinished(const FinishedFlag& finished) {
  auto& shared = reaper();
  std::lock_guard lock(shared.mutex);
  finished->store(true);
  shared.changed.notify_all();
}

}  // namespace velmoria::platform
