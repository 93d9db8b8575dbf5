#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmoria::platform {

class SleepNoticesCore;

// Held by a subscriber while it gets ready for sleep (closing its
// connections). The machine does not suspend until every hold handed out for
// this sleep is released (release() or the last copy going) or the settle
// limit has passed, whichever comes first. Thread-safe; releasing twice, or
// after the machine woke, does nothing.
class SleepHold {
 public:
  SleepHold(std::weak_ptr<SleepNoticesCore> core, std::uint64_t round)
      : core_(std::move(core)), round_(round) {}
  ~SleepHold() { release(); }
  SleepHold(const SleepHold&) = delete;
  SleepHold& operator=(const SleepHold&) = delete;

  void release();

 private:
  std::weak_ptr<SleepNoticesCore> core_;
  std::uint64_t round_;
  std::atomic<bool> released_{false};
};

// One subscriber's place in SleepNotices; destroying or cancelling it ends
// the subscription (a notice already on its way may still arrive).
class SleepSubscription {
 public:
  SleepSubscription() = default;
  SleepSubscription(std::weak_ptr<SleepNoticesCore> core, std::uint64_t id)
      : core_(std::move(core)), id_(id) {}
  ~SleepSubscription() { cancel(); }
  SleepSubscription(SleepSubscription&& other) noexcept;
  SleepSubscription& operator=(SleepSubscription&& other) noexcept;
  SleepSubscription(const SleepSubscription&) = delete;
  SleepSubscription& operator=(const SleepSubscription&) = delete;

  void cancel();

 private:
  std::weak_ptr<SleepNoticesCore> core_;
  std::uint64_t id_ = 0;
};

// System sleep and wake as logind announces them (PrepareForSleep on the
// system bus). While awake it holds a "delay" inhibitor lock for sleep, so
// that on a sleep notice its subscribers get a moment to close what they
// must: the lock is given back once every subscriber released its SleepHold,
// or after `settleLimit`, and taken again on wake.
//
// Without a system bus or without logind there it is unavailable: it never
// announces anything, and nothing fails.
//
// Its D-Bus work runs on a thread of its own. Subscribers choose where their
// handlers run through `deliver` (for instance posting to the main queue);
// without one they run on that thread and must not block it.
class SleepNotices {
 public:
  struct Options {
    std::string systemBus;  // empty: the standard system bus
    std::string who = "Velmoria Remote";
    std::string why = "Closing remote screens before sleep";
    std::chrono::milliseconds settleLimit = std::chrono::seconds(5);
  };

  using Deliver = std::function<void(std::function<void()>)>;
  struct Handlers {
    std::function<void(std::shared_ptr<SleepHold>)> willSleep;
    std::function<void()> didWake;
  };

  // Connects, subscribes and takes the inhibitor lock before it returns
  // (a few seconds at most when the bus does not answer).
  explicit SleepNotices(Options options);
  // Gives back the lock and stops the thread.
  ~SleepNotices();
  SleepNotices(const SleepNotices&) = delete;
  SleepNotices& operator=(const SleepNotices&) = delete;

  bool isAvailable() const;

  [[nodiscard]] SleepSubscription subscribe(Handlers handlers, Deliver deliver = {});

 private:
  std::shared_ptr<SleepNoticesCore> core_;
};

}  // namespace velmoria::platform
