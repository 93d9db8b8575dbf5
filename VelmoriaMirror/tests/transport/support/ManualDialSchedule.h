#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::loopback {

// A dial's delays (its timeout, round changes and reopenings) run by hand:
// each request is kept with the queue it was made on, the dial's, and runs
// there when the test fires it. A cancelled request never runs.
class ManualDialSchedule {
 public:
  struct Request {
    MirrorPairDial::Seconds delay;
    std::function<void()> work;
    std::shared_ptr<std::atomic<bool>> settled;  // cancelled, or already run
    std::weak_ptr<platform::DispatchQueue> queue;
  };

  ManualDialSchedule() = default;
  ManualDialSchedule(const ManualDialSchedule&) = delete;
  ManualDialSchedule& operator=(const ManualDialSchedule&) = delete;

  MirrorPairDial::Schedule schedule() const {
    return [add = requests_.adder()](MirrorPairDial::Seconds delay, std::function<void()> work) {
      auto settled = std::make_shared<std::atomic<bool>>(false);
      add({delay, std::move(work), settled, platform::DispatchQueue::current()});
      return MirrorPairDial::Cancel([settled] { *settled = true; });
    };
  }

  // Waits until `count` requests of `delay` were made.
  bool waitFor(MirrorPairDial::Seconds delay, std::size_t count = 1) const {
    return requests_.waitFor([&](const std::vector<Request>& all) {
      return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Request& request) {
               return request.delay == delay;
             })) >= count;
    });
  }
  // Runs every request of `delay` not cancelled on `queue`, and waits for them.
  void fire(MirrorPairDial::Seconds delay, platform::DispatchQueue& queue) const {
    for (const Request& request : requests_.items()) {
      if (request.delay != delay) continue;
      queue.sync([&] {
        if (!request.settled->exchange(true)) request.work();
      });
    }
  }
  // The same on the queue each request was made on; how many ran.
  int fire(MirrorPairDial::Seconds delay) const {
    int ran = 0;
    for (const Request& request : requests_.items()) {
      auto queue = request.queue.lock();
      if (request.delay != delay || !queue) continue;
      queue->sync([&] {
        if (!request.settled->exchange(true)) {
          request.work();
          ++ran;
        }
      });
    }
    return ran;
  }
  // Whether every request was cancelled or has run.
  bool nonePending() const {
    const auto all = requests_.items();
    return std::all_of(all.begin(), all.end(),
                       [](const Request& request) { return request.settled->load(); });
  }
  // Drops the work of every request, run or not (and what it holds).
  void clear() { requests_.clear(); }

 private:
  testsupport::Collected<Request> requests_;
};

}  // namespace velmoria::loopback
