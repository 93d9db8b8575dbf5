#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace velmoria::platform {

// What this process may do on an X display. X has no permission prompts, so
// "allowed" means the display answers and offers what is needed.
//
// Every question goes through one connection kept for the purpose, used on
// a thread of its own (opened there on first use, and again after it broke),
// so that a display that does not answer never holds up the caller: an
// answer that takes longer than `timeout` counts as "not allowed". Questions
// asked while the same one is still under way share its answer.
// Thread-safe.
class DisplayCapabilities {
 public:
  struct Options {
    std::string display;  // ":N"; empty for $DISPLAY
    std::chrono::milliseconds timeout{500};
  };

  static std::shared_ptr<DisplayCapabilities> create(const Options& options);
  // Runs close().
  ~DisplayCapabilities();
  DisplayCapabilities(const DisplayCapabilities&) = delete;
  DisplayCapabilities& operator=(const DisplayCapabilities&) = delete;

  // Stops the thread; later questions answer false. A thread stuck on a
  // display that does not answer is left to end by itself: it holds nothing
  // of this object. Safe to call twice.
  void close();

  // The display answers and offers XTEST, through which input is posted.
  bool inputPostingAvailable();
  // The display answers and one pixel of its root window can be read.
  bool screenReadable();

 private:
  struct State;
  enum class Question { inputPosting, screen };

  DisplayCapabilities(std::shared_ptr<State> state, std::chrono::milliseconds timeout);
  bool ask(Question question);
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::chrono::milliseconds timeout_;
};

}  // namespace velmoria::platform
