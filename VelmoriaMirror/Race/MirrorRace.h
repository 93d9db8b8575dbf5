#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaMirror/Race/MirrorRacePick.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}
class MirrorChannel;

// Opens a TLS connection to every address of the session values at once and
// hands its owner the first usable one, preferring earlier addresses: a later
// address wins only once every earlier one failed, or when it is still the
// earliest ready one after the grace wait. Losers are cancelled.
//
// An address that refuses the connection or cannot be reached is not a
// failure: its connection waits and tries again (platform::NetConnection),
// so it can still win until the timeout. Only a connection that fails
// (a TLS failure, a reset) or is cancelled counts as failed.
//
// Everything runs on the race's queue, which is also the queue of every
// channel it opens. Timers and state reports hold the race weakly; dropping
// the race does not cancel its connections (cancel first).
class MirrorRace : public std::enable_shared_from_this<MirrorRace> {
 public:
  using Seconds = std::chrono::duration<double>;
  // The winning channel, started and ready; none when no address could be used.
  using Done = std::function<void(std::shared_ptr<MirrorChannel> channel)>;
  // Runs `work` on the race's queue after `delay`; the returned function
  // cancels it. Replaced by tests to drive the grace wait and the timeout.
  using Cancel = std::function<void()>;
  using Schedule = std::function<Cancel(Seconds delay, std::function<void()> work)>;
  // How long the whole race may take, and how long a ready later address
  // waits for the earlier ones.
  struct Timing {
    Seconds timeout;
    Seconds grace;
  };

  // Nothing is opened yet. Without `schedule` the delays run on `queue`.
  static std::shared_ptr<MirrorRace> create(MirrorSessionValues values,
                                            std::shared_ptr<platform::DispatchQueue> queue, Timing timing,
                                            Schedule schedule = nullptr);

  MirrorRace(const MirrorRace&) = delete;
  MirrorRace& operator=(const MirrorRace&) = delete;

  // Once. `done` is called exactly once, on the queue, unless the race is
  // cancelled first; an owner that sets the winner's onMessage inside `done`
  // misses none of its messages.
  void start(Done done);
  // Stops the race without calling `done`. Callable from any thread.
  void cancel();

  const MirrorSessionValues& values() const { return values_; }

  // After a race that found no channel, on the queue: every address refused
  // the connection (its last word was a TCP refusal), as when the host no
  // longer listens on the invitation's port. False when any address was
  // unreachable, answered, or failed otherwise.
  bool everyAddressRefused() const { return everyAddressRefused_; }

 private:
  MirrorRace(MirrorSessionValues values, std::shared_ptr<platform::DispatchQueue> queue, Timing timing,
             Schedule schedule);

  void startOnQueue(Done done);
  void stateChanged(std::size_t index, const platform::NetConnectionState& state);
  void act(const MirrorRacePick::Decision& decision);
  void graceExpired();
  void timedOut();
  // By value: the winner is taken out of `channels`, which this empties.
  void finish(std::shared_ptr<MirrorChannel> winner);
  void cancelOnQueue();
  void stopTimers();
  // Runs `handler` on the race after `delay`, if the race still exists.
  Cancel after(Seconds delay, void (MirrorRace::*handler)());

  const MirrorSessionValues values_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const Seconds timeout_;
  const Seconds grace_;
  const Schedule schedule_;

  // Touched on the queue only.
  std::vector<std::shared_ptr<MirrorChannel>> channels_;
  // Per address: its last state was waiting after a refusal.
  std::vector<bool> refused_;
  bool everyAddressRefused_ = false;
  MirrorRacePick pick_;
  bool finished_ = false;
  Done done_;
  Cancel cancelTimeout_;
  Cancel cancelGrace_;
};

}  // namespace velmoria
