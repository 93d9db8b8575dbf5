/*
 * Hands out display watchers that a test fires by hand. The factory from make() records each
 * watcher in a list that it shares with the fake, and changed() and began() walk that list and
 * call back on the calling thread. A watcher that has been unregistered stays in the list, so
 * made() still counts it while registered() does not.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/FakeDisplayWatch.h"

#include <atomic>

namespace velmoria::hosttest {

class FakeDisplayWatches::Watch final : public MirrorHostDisplayWatch {
 public:
  Watch(Callback changed, Callback began, bool registers)
      : changed(std::move(changed)), began(std::move(began)), registered_(registers) {}
  bool registered() const override { return registered_; }
  void unregister() override { registered_ = false; }

  const Callback changed;
  const Callback began;

 private:
  std::atomic<bool> registered_;
};

MirrorHostDisplayWatch::Make FakeDisplayWatches::make() {
  // The factory keeps the shared list alive by itself. It copies the registers flag here, so a
  // later change of the flag reaches factories from later make() calls only.
  return [shared = shared_, registers = registers](MirrorHostDisplayWatch::Callback changed,
                                                   MirrorHostDisplayWatch::Callback began) {
    auto watch = std::make_shared<Watch>(std::move(changed), std::move(began), registers);
    std::lock_guard lock(shared->mutex);
    shared->watches.push_back(watch);
    return std::shared_ptr<MirrorHostDisplayWatch>(watch);
  };
}

void FakeDisplayWatches::changed() {
  // The list is copied under the lock and called without it, so a callback can create another
  // watcher or ask for a count without deadlocking.
  std::vector<std::shared_ptr<Watch>> watches;
  {
    std::lock_guard lock(shared_->mutex);
    watches = shared_->watches;
  }
  for (const auto& watch : watches) {
    if (watch->registered()) watch->changed();
  }
}

void FakeDisplayWatches::began() {
  std::vector<std::shared_ptr<Watch>> watches;
  {
    std::lock_guard lock(shared_->mutex);
    watches = shared_->watches;
  }
  for (const auto& watch : watches) {
    // A watcher may come without a begin callback.
    if (watch->registered() && watch->began) watch->began();
  }
}

std::size_t FakeDisplayWatches::made() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->watches.size();
}

std::size_t FakeDisplayWatches::registered() const {
  std::lock_guard lock(shared_->mutex);
  std::size_t count = 0;
  for (const auto& watch : shared_->watches) count += watch->registered();
  return count;
}

}  // namespace velmoria::hosttest
