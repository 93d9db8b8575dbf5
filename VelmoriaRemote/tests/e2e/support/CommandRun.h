#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmoria::apptest {

// What a command printed and how it ended.
struct CommandResult {
  bool exited = false;  // false when it could not start, died by a signal or ran out of time
  int status = -1;
  std::string output;  // standard output only
};

// Runs `argv` to its end (killed by its process id when `limit` passes), with
// `input` on its standard input and its standard error kept out of the way.
CommandResult runCapturing(const std::vector<std::string>& argv, const std::string& input = {},
                           std::chrono::milliseconds limit = std::chrono::seconds(20));

// How long waitFor polls, and how often.
struct Polling {
  std::chrono::milliseconds limit = std::chrono::seconds(20);
  std::chrono::milliseconds interval = std::chrono::milliseconds(100);
};

// Polls `condition` until it holds or `polling.limit` passes; the last answer.
template <typename Condition>
bool waitFor(Condition condition, Polling polling = {}) {
  const auto deadline = std::chrono::steady_clock::now() + polling.limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(polling.interval);
  }
}

// The same at the usual interval.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
  return waitFor(std::move(condition), Polling{.limit = limit});
}

}  // namespace velmoria::apptest
