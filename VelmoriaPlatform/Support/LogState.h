#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

// Internal to the log writer: where the process's lines go and the lowest
// level written. The writer reads it for every line; only the test
// support's ScopedLogSink changes it.
using LogSink = std::function<void(LogLevel level, std::string_view module, std::string_view line)>;

struct LogState {
  LogState(LogLevel lowest, bool toJournal) : minimum(static_cast<int>(lowest)), journal(toJournal) {}

  std::mutex mutex;
  LogSink sink;  // none: standard error, or the journal (guarded by `mutex`)
  std::atomic<int> minimum;
  const bool journal;  // standard error is connected to the journal
};

// The one state of the process, made at the first line.
LogState& logState();

}  // namespace velmoria::platform
