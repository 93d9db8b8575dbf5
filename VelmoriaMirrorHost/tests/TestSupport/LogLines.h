#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria::hosttest {

// The log lines of a session (its onLog), kept for the test. Thread-safe.
// The sink holds the lines itself, so a queue that logs after the test let
// go of this object writes into lines nobody reads.
class LogLines {
 public:
  LogLines() = default;
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::function<void(const std::string&)> sink() const {
    return [store = store_](const std::string& line) {
      {
        std::lock_guard lock(store->mutex);
        store->lines.push_back(line);
      }
      store->changed.notify_all();
    };
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(store_->mutex);
    return store_->lines;
  }
  std::size_t count(const std::string& line) const {
    std::lock_guard lock(store_->mutex);
    return static_cast<std::size_t>(std::count(store_->lines.begin(), store_->lines.end(), line));
  }
  bool contains(const std::string& line) const { return count(line) > 0; }
  // Waits for a line equal to `line`.
  bool waitFor(const std::string& line) const {
    return waitUntil([&](const std::vector<std::string>& lines) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // Waits for a line that starts with `prefix`.
  bool waitForPrefix(const std::string& prefix) const {
    return waitUntil([&](const std::vector<std::string>& lines) {
      return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    });
  }
  // Waits until `done` holds for the lines so far.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) const {
    std::unique_lock lock(store_->mutex);
    return store_->changed.wait_for(lock, eventWait, [&] { return done(store_->lines); });
  }

 private:
  struct Store {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  const std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace velmoria::hosttest
