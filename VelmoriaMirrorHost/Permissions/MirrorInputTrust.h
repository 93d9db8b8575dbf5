#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmoria {

// Whether input may be posted, as an observable flag that is read again every
// `interval` while watching, so that the interface notices a permission that
// is given or withdrawn. Lives on the main thread: every call, and every
// callback, happens there.
class MirrorInputTrust : public std::enable_shared_from_this<MirrorInputTrust> {
 public:
  using Read = std::function<bool()>;
  // Runs `work` on the main thread once `delay` has passed.
  using Schedule = std::function<void(std::chrono::nanoseconds delay, std::function<void()> work)>;

  // Calls `read` once for the first value; nothing runs yet. The default
  // schedule posts to the installed main queue (MainQueue::current()).
  static std::shared_ptr<MirrorInputTrust> create(std::chrono::nanoseconds interval, Read read,
                                                  Schedule schedule = mainQueueSchedule());
  static Schedule mainQueueSchedule();

  bool isTrusted() const { return isTrusted_; }
  bool isWatching() const { return watch_ != nullptr; }

  // Called when `isTrusted` changes, with the new value; a read that gives
  // the current value calls nobody.
  std::function<void(bool)> onChange;

  // Starts reading (at once, then every `interval` after the previous read
  // ended) or stops. Starting while watching does nothing; stopping and
  // starting again begins a fresh round with an immediate read. Releasing the
  // object ends a round at its next wake.
  void setWatching(bool on);

 private:
  struct Round {
    bool cancelled = false;
  };

  MirrorInputTrust(std::chrono::nanoseconds interval, Read read, Schedule schedule);
  static void step(const std::weak_ptr<MirrorInputTrust>& weak, const std::shared_ptr<Round>& round);
  void setTrusted(bool trusted);

  bool isTrusted_ = false;
  const Read read_;
  const std::chrono::nanoseconds interval_;
  const Schedule schedule_;
  std::shared_ptr<Round> watch_;
};

}  // namespace velmoria
