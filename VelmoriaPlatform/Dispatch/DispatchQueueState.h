#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace velmoria::platform {

class DispatchQueue;

// Internal to the Dispatch layer: what a queue's thread, its delayed work and
// its timers share. It outlives the DispatchQueue object while the thread still
// runs, so a queue may be released from its own thread.
struct DispatchQueueState {
  explicit DispatchQueueState(std::string queueLabel)
      : label(std::move(queueLabel)), guard(asio::make_work_guard(context)) {}

  const std::string label;
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::weak_ptr<DispatchQueue> owner;
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;  // set when the thread is done with everything

  // The state of the queue whose thread is the calling thread, if any.
  static DispatchQueueState* current();
  static void setCurrent(DispatchQueueState* state);
};

}  // namespace velmoria::platform
