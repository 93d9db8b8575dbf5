#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Power/tests/dbus/support/FakeBusObject.h"

namespace velmoria::platform::testing {

// logind's manager object as far as sleep goes: Inhibit hands out one end of
// a pipe per lock and keeps the other, so the test sees a lock given back as
// the pipe closing; PrepareForSleep is sent when the test says.
class FakeLogind {
 public:
  struct Request {
    std::string what, who, why, mode;
    bool operator==(const Request&) const = default;
  };

  explicit FakeLogind(const std::string& busAddress);
  ~FakeLogind();

  // Later Inhibit calls fail with AccessDenied.
  void refuseInhibitors();
  void prepareForSleep(bool starting);

  // Waits until `count` locks were handed out; false after 10 s.
  bool waitForInhibitors(std::size_t count);
  std::vector<Request> requests() const;
  // Whether the lock handed out as number `index` (from 0) is still held.
  bool isHeld(std::size_t index) const;
  // Waits until it is given back; false after 10 s.
  bool waitReleased(std::size_t index) const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool refuse = false;
    std::vector<Request> requests;
    std::vector<int> keptEnds;
  };

  bool waitReleasedFor(std::size_t index, int milliseconds) const;

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<FakeBusObject> object_;
};

// The desktop screen saver's inhibition interface.
class FakeScreenSaver {
 public:
  struct Inhibition {
    std::string application, reason;
    std::uint32_t cookie;
    bool active;
    bool operator==(const Inhibition&) const = default;
  };

  explicit FakeScreenSaver(const std::string& busAddress);
  std::vector<Inhibition> inhibitions() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Inhibition> inhibitions;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<FakeBusObject> object_;
};

}  // namespace velmoria::platform::testing
