#pragma once

#include <chrono>
#include <optional>

namespace velmoria::platform {

// Groups display change notices into reconfigurations: a notice that comes
// after at least `quiet` without any other begins a new one. X11 tells of a
// change only once it has happened, in several notices (the screen, each
// CRTC and output, the root window); the first of them stands for the
// beginning that other systems announce.
class DisplayChangeBursts {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DisplayChangeBursts(Clock::duration quiet) : quiet_(quiet) {}

  // True when the notice seen at `now` begins a reconfiguration.
  bool begins(Clock::time_point now) {
    const bool first = !last_ || now - *last_ >= quiet_;
    last_ = now;
    return first;
  }

 private:
  const Clock::duration quiet_;
  std::optional<Clock::time_point> last_;
};

}  // namespace velmoria::platform
