#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria::hosttest {

// The log lines of a session (its onLog), kept for the test. Thread-safe.
class LogLines {
 public:
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      changed_.notify_all();
    };
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  bool contains(const std::string& line) const { return count(line) > 0; }
  // Waits for a line equal to `line`.
  bool waitFor(const std::string& line) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait,
                             [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }
  // Waits for a line that starts with `prefix`.
  bool waitForPrefix(const std::string& prefix) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace velmoria::hosttest
