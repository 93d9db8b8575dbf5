#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

namespace velmoria::hosttest {

// Session timers that fire only when the test says so, each on the queue it
// was made for; the test waits for that queue to have run the handler (and
// what it queued in turn) before fire() returns.
class ManualSessionTimers {
 public:
  enum class Phase { idle, scheduled, parked, cancelled };

  struct Info {
    platform::DispatchDuration first{};
    std::optional<platform::DispatchDuration> interval;
    Phase phase = Phase::idle;
    int firings = 0;    // since it was last scheduled
    int schedules = 0;  // how often it was scheduled in all

    // The delay until its next firing: the first delay, then the interval.
    platform::DispatchDuration nextDelay() const { return firings == 0 ? first : interval.value_or(first); }
  };

  ManualSessionTimers();
  ~ManualSessionTimers();
  ManualSessionTimers(const ManualSessionTimers&) = delete;
  ManualSessionTimers& operator=(const ManualSessionTimers&) = delete;

  // The factory to hand to a session (or a clipboard session).
  MirrorSessionTimers timers();

  // Every timer made so far, in the order made.
  std::vector<Info> all() const;
  // The scheduled timers whose next firing is `delay` away.
  std::size_t countDue(platform::DispatchDuration delay) const;
  // Fires every scheduled timer whose next firing is `delay` away, once;
  // how many.
  int fire(platform::DispatchDuration delay);
  // Fires every scheduled timer `match` picks, once; how many.
  int fireMatching(const std::function<bool(const Info&)>& match);

 private:
  class Timer;
  struct Record;
  // Shared with the factory, which sessions may call after this object went.
  struct Records {
    std::mutex mutex;
    std::vector<std::shared_ptr<Record>> list;
  };

  std::vector<std::shared_ptr<Record>> records() const;

  const std::shared_ptr<Records> records_;
};

// Runs the work queued on `queue` so far, and what that work queued in turn
// (a few rounds deep).
void settle(const std::shared_ptr<platform::DispatchQueue>& queue);

}  // namespace velmoria::hosttest
