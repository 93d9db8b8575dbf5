/*
 * Keeps delayed work in a shared list and runs it only inside advance(), which steps the manual
 * clock from one deadline to the next. after() files an entry under a new id and returns a handle
 * that holds that id and a weak reference to the list, so a handle may outlive the timers and then
 * does nothing. Cancelling or destroying a handle erases its entry, and advance() erases an entry
 * before running it: being in the list is what pending means.
 */
#include "VelmoriaPlatform/App/ManualMainTimers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmoria::platform {

struct ManualMainTimers::State {
  struct Entry {
    std::uint64_t id;
    std::chrono::nanoseconds deadline;
    std::function<void()> work;
  };
  std::uint64_t nextId = 1;
  std::vector<Entry> entries;  // pending only

  void erase(std::uint64_t id) {
    std::erase_if(entries, [id](const Entry& entry) { return entry.id == id; });
  }
  bool contains(std::uint64_t id) const {
    return std::any_of(entries.begin(), entries.end(), [id](const Entry& entry) { return entry.id == id; });
  }
};

namespace {

class ManualTimer : public MainTimer {
 public:
  ManualTimer(std::weak_ptr<ManualMainTimers::State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  ~ManualTimer() override { drop(); }

  void cancel() override { drop(); }
  bool isPending() const override {
    const auto state = state_.lock();
    return state && state->contains(id_);
  }

 private:
  void drop() {
    if (auto state = state_.lock()) state->erase(id_);
  }

  std::weak_ptr<ManualMainTimers::State> state_;
  std::uint64_t id_;
};

}  // namespace

ManualMainTimers::ManualMainTimers(std::shared_ptr<ManualClock> clock)
    : clock_(std::move(clock)), state_(std::make_shared<State>()) {}

ManualMainTimers::~ManualMainTimers() = default;

std::unique_ptr<MainTimer> ManualMainTimers::after(std::chrono::nanoseconds delay,
                                                   std::function<void()> work) {
  const std::uint64_t id = state_->nextId++;
  // A negative delay counts as zero, so a deadline is never earlier than the moment of scheduling.
  state_->entries.push_back(
      State::Entry{id, now() + std::max(delay, std::chrono::nanoseconds::zero()), std::move(work)});
  return std::make_unique<ManualTimer>(state_, id);
}

void ManualMainTimers::advance(std::chrono::nanoseconds by) {
  const std::chrono::nanoseconds target = now() + by;
  // The earliest entry is looked up afresh in each round, because the work just run may have added
  // or cancelled others.
  for (;;) {
    auto due = std::min_element(state_->entries.begin(), state_->entries.end(),
                                [](const State::Entry& a, const State::Entry& b) {
                                  // Ids grow in scheduling order, so of two entries due at 500ms
                                  // the one scheduled first runs first.
                                  return a.deadline != b.deadline ? a.deadline < b.deadline : a.id < b.id;
                                });
    if (due == state_->entries.end() || due->deadline > target) break;
    if (due->deadline > now()) clock_->advance(due->deadline - now());
    // Moved out and erased before the call: the work may call after() or cancel(), which change
    // the vector and would invalidate `due`.
    std::function<void()> work = std::move(due->work);
    state_->entries.erase(due);
    work();
  }
  // Covers the rest of the way: with the last deadline at 1500ms and a target of 1750ms, 250ms
  // remain. Nothing is left if the work itself moved time past the target.
  if (target > now()) clock_->advance(target - now());
}

std::chrono::nanoseconds ManualMainTimers::now() const {
  return clock_->continuous();
}

std::size_t ManualMainTimers::pendingCount() const {
  return state_->entries.size();
}

std::optional<std::chrono::nanoseconds> ManualMainTimers::nextDeadline() const {
  std::optional<std::chrono::nanoseconds> earliest;
  for (const State::Entry& entry : state_->entries)
    if (!earliest || entry.deadline < *earliest) earliest = entry.deadline;
  return earliest;
}

}  // namespace velmoria::platform
