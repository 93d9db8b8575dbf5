#include "VelmoriaPlatform/Dispatch/DispatchThreadReaper.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace velmoria::platform {

namespace {

// Never destroyed: threads still report to it while the process exits.
struct Reaper {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DispatchThreadReaper::FinishedFlag> running;  // of threads taken and not yet done
};

Reaper& reaper() {
  static auto* instance = new Reaper;
  return *instance;
}

void waitAtExit() {
  auto& shared = reaper();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::unique_lock lock(shared.mutex);
  // A thread stuck in its last task must not hang the exit: it is left running.
  shared.changed.wait_until(lock, deadline, [&] { return shared.running.empty(); });
}

}  // namespace

void DispatchThreadReaper::adopt(std::thread thread, FinishedFlag finished) {
  // Registered with the first thread taken, and so after the exit handlers
  // (and statics) that were already there: it runs before them.
  static const bool registered = [] {
    std::atexit(waitAtExit);
    return true;
  }();
  (void)registered;
  thread.detach();
  auto& shared = reaper();
  std::lock_guard lock(shared.mutex);
  if (!finished->load()) shared.running.push_back(std::move(finished));
}

void DispatchThreadReaper::markFinished(const FinishedFlag& finished) {
  auto& shared = reaper();
  std::lock_guard lock(shared.mutex);
  finished->store(true);
  std::erase(shared.running, finished);
  shared.changed.notify_all();
}

}  // namespace velmoria::platform
