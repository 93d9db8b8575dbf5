/*
 * Keeps session timers as plain records that run only when a test fires them by delay or by
 * predicate. The factory from timers() appends a record for each timer to a list it shares with
 * this object, and the Timer given to the session just edits that record. Firing notes the
 * matching records with their generations, then runs the handlers one after another on the timers'
 * own queues, where the generation is compared again.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

struct ManualSessionTimers::Record {
  std::mutex mutex;  // guards info and generation
  // Weak, because records stay listed after their timers are gone and would otherwise keep the
  // queues alive.
  std::weak_ptr<platform::DispatchQueue> queue;
  std::function<void()> handler;
  Info info;
  std::uint64_t generation = 0;  // bumped by every schedule, park and cancel
};

class ManualSessionTimers::Timer final : public MirrorSessionTimer {
 public:
  explicit Timer(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  // The record stays in the list as cancelled, so positions in all() don't shift.
  ~Timer() override { cancel(); }

  void schedule(platform::DispatchDuration first, std::optional<platform::DispatchDuration> interval,
                platform::DispatchDuration) override {
    std::lock_guard lock(record_->mutex);
    // The fresh Info sets firings to 0, so nextDelay() gives `first` again; only the schedules
    // count carries over.
    record_->info = Info{first, interval, Phase::scheduled, 0, record_->info.schedules + 1};
    ++record_->generation;
  }
  void park() override { set(Phase::parked); }
  void cancel() override { set(Phase::cancelled); }

 private:
  void set(Phase phase) {
    std::lock_guard lock(record_->mutex);
    record_->info.phase = phase;
    ++record_->generation;
  }

  const std::shared_ptr<Record> record_;
};

ManualSessionTimers::ManualSessionTimers() : records_(std::make_shared<Records>()) {}
ManualSessionTimers::~ManualSessionTimers() = default;

MirrorSessionTimers ManualSessionTimers::timers() {
  return [records = records_](const std::shared_ptr<platform::DispatchQueue>& queue,
                              std::function<void()> handler) -> std::shared_ptr<MirrorSessionTimer> {
    auto record = std::make_shared<Record>();
    record->queue = queue;
    record->handler = std::move(handler);
    std::lock_guard lock(records->mutex);
    records->list.push_back(record);
    return std::make_shared<Timer>(record);
  };
}

std::vector<std::shared_ptr<ManualSessionTimers::Record>> ManualSessionTimers::records() const {
  std::lock_guard lock(records_->mutex);
  return records_->list;
}

std::vector<ManualSessionTimers::Info> ManualSessionTimers::all() const {
  std::vector<Info> infos;
  for (const auto& record : records()) {
    std::lock_guard recordLock(record->mutex);
    infos.push_back(record->info);
  }
  return infos;
}

std::size_t ManualSessionTimers::countDue(platform::DispatchDuration delay) const {
  std::size_t count = 0;
  // A timer scheduled with first 10 s and interval 2 s counts for 10 s until it has fired once,
  // then for 2 s.
  for (const Info& info : all()) count += info.phase == Phase::scheduled && info.nextDelay() == delay;
  return count;
}

int ManualSessionTimers::fire(platform::DispatchDuration delay) {
  return fireMatching([delay](const Info& info) { return info.nextDelay() == delay; });
}

int ManualSessionTimers::fireMatching(const std::function<bool(const Info&)>& match) {
  struct Due {
    std::shared_ptr<Record> record;
    std::uint64_t generation;
  };
  // Collected before any handler runs, so a timer that a handler schedules for the same delay
  // waits for the next call.
  std::vector<Due> due;
  for (const auto& record : records()) {
    std::lock_guard recordLock(record->mutex);
    if (record->info.phase == Phase::scheduled && match(record->info))
      due.push_back({record, record->generation});
  }
  int fired = 0;
  for (const Due& entry : due) {
    auto queue = entry.record->queue.lock();
    if (!queue) continue;
    ++fired;
    queue->sync([&] {
      {
        std::lock_guard lock(entry.record->mutex);
        // Rescheduled, parked or cancelled meanwhile: this firing is gone.
        if (entry.record->generation != entry.generation || entry.record->info.phase != Phase::scheduled)
          return;
        ++entry.record->info.firings;
        // Set before the handler runs, so a one-shot timer that its own handler schedules again
        // stays scheduled.
        if (!entry.record->info.interval) entry.record->info.phase = Phase::idle;
      }
      // Called with the lock released, since the handler may schedule, park or cancel this timer,
      // which takes the same mutex.
      entry.record->handler();
    });
    settle(queue);
  }
  return fired;
}

void settle(const std::shared_ptr<platform::DispatchQueue>& queue) {
  for (int round = 0; round < 8; ++round) queue->sync([] {});
}

}  // namespace velmoria::hosttest
