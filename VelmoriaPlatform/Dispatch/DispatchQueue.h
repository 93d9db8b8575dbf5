#pragma once

#include "VelmoriaPlatform/Dispatch/DispatchTime.h"

#include <asio/io_context.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmoria::platform {

class DispatchTimer;
class DispatchWorkItem;
struct DispatchQueueState;

// A named serial queue: work given to it runs one item at a time, in the order
// it was submitted, on the queue's own thread.
//
// Releasing the last reference stops the queue: the item running at that
// moment finishes, and everything not yet started (async work, delayed work,
// timer firings) is dropped without running. Releasing it from a task of the
// queue itself is safe (its thread ends once that task returns, and the
// process's exit waits for it); from another thread the release waits for the running item, so that
// item must not wait for the releasing thread.
//
// Nothing thrown escapes a queue: an exception that leaves a task (async or
// delayed work, a timer's handler, a completion of an I/O object on the
// queue's context) is caught at the queue's boundary and logged with the
// queue's label. A debug build (no NDEBUG) then aborts; a release build
// drops that task and runs the next. So a task reports its failures itself,
// through its completion, and never by throwing. Only sync() hands an
// exception on, to its waiting caller.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  static std::shared_ptr<DispatchQueue> create(std::string label);
  ~DispatchQueue();

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const;

  // Queues `work` and returns at once. Callable from any thread.
  void async(std::function<void()> work);

  // Runs `work` on the queue and waits for it. Called on the queue itself it
  // runs inline instead of waiting for itself. An exception thrown by `work`
  // reaches the caller.
  void sync(const std::function<void()>& work);

  // As sync, handing back what `work` returns.
  template <class F>
  requires(!std::is_void_v<std::invoke_result_t<F&>>) std::invoke_result_t<F&> sync(F&& work) {
    std::optional<std::invoke_result_t<F&>> result;
    sync(std::function<void()>([&] { result.emplace(work()); }));
    return std::move(*result);
  }

  // Runs `work` on the queue once `delay` has passed (or at `deadline`),
  // unless the returned item is cancelled first.
  std::shared_ptr<DispatchWorkItem> after(DispatchDuration delay, std::function<void()> work);
  std::shared_ptr<DispatchWorkItem> after(DispatchTime deadline, std::function<void()> work);

  // A timer whose `handler` runs on this queue; idle until scheduled.
  std::shared_ptr<DispatchTimer> makeTimer(std::function<void()> handler);

  // True when called from a task of this queue.
  bool isCurrent() const;

  // The queue whose task is calling, or none outside every queue (or while
  // that queue is being released).
  static std::shared_ptr<DispatchQueue> current();

  // The I/O context the queue's thread runs: platform layers (Net) run their
  // sockets on it so that their completions arrive on the queue. An I/O
  // object made on it must hold the queue, so as not to outlive the context.
  asio::io_context& context();

 private:
  explicit DispatchQueue(std::shared_ptr<DispatchQueueState> state);

  std::shared_ptr<DispatchQueueState> state_;
};

}  // namespace velmoria::platform
