#pragma once

#include <memory>

#include "VelmoriaPlatform/Power/PowerAssertion.h"

namespace velmoria {

// Keeps the computer from idle sleep while it is active: update(true) takes
// one power assertion unless one is held, update(false) gives it back. An
// assertion that cannot be taken is not reported; nothing is held then, and
// the next update(true) tries again.
//
// Main thread only. Taking and giving back talk to logind and the session's
// screen saver over D-Bus and wait for their answers (a few seconds at most).
class SleepBlocker {
 public:
  explicit SleepBlocker(platform::PowerAssertion::Options options) : options_(std::move(options)) {}

  void update(bool active);
  bool isHolding() const { return assertion_ != nullptr; }

 private:
  const platform::PowerAssertion::Options options_;
  std::unique_ptr<platform::PowerAssertion> assertion_;
};

}  // namespace velmoria
