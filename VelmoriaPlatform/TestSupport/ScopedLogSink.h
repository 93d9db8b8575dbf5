#pragma once

#include <optional>
#include <utility>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/LogState.h"

namespace velmoria::testsupport {

// While it lives, the process's log lines (from `minimum` up, when given) go
// to `sink` instead of standard error or the journal; the destination and
// the level before come back when it goes. The sink is called on whatever
// thread logs, under the writer's lock.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(platform::LogSink sink, std::optional<platform::LogLevel> minimum = std::nullopt) {
    platform::LogState& state = platform::logState();
    {
      std::lock_guard lock(state.mutex);
      previous_ = std::exchange(state.sink, std::move(sink));
    }
    previousMinimum_ = state.minimum.load();
    if (minimum) state.minimum.store(static_cast<int>(*minimum));
  }
  ~ScopedLogSink() {
    platform::LogState& state = platform::logState();
    state.minimum.store(previousMinimum_);
    std::lock_guard lock(state.mutex);
    state.sink = std::move(previous_);
  }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  platform::LogSink previous_;
  int previousMinimum_ = 0;
};

}  // namespace velmoria::testsupport
