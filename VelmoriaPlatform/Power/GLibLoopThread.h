#pragma once

// Internal to the Power layer (and its test fakes): a private GLib main
// context run by a thread of its own, where D-Bus signals, method calls and
// timeouts of one owner are handled one at a time.

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchThreadReaper.h"

namespace velmoria::platform {

// A one-shot timeout on a GLibLoopThread; destroying or cancelling it before
// it fires keeps its work from running. Used on the loop thread only.
class GLibTimeout {
 public:
  GLibTimeout() = default;
  explicit GLibTimeout(GSource* source) : source_(source) {}
  ~GLibTimeout() { cancel(); }
  GLibTimeout(GLibTimeout&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  GLibTimeout& operator=(GLibTimeout&& other) noexcept;
  GLibTimeout(const GLibTimeout&) = delete;
  GLibTimeout& operator=(const GLibTimeout&) = delete;

  void cancel();

 private:
  GSource* source_ = nullptr;
};

class GLibLoopThread {
 public:
  explicit GLibLoopThread(std::string name);
  // Stops the loop and joins the thread. From the loop thread itself the
  // thread is left to end by itself once the running callback returns.
  // Before the thread ends it dispatches what is already pending (GLib's
  // deferred destroy notifications among it).
  ~GLibLoopThread();
  GLibLoopThread(const GLibLoopThread&) = delete;
  GLibLoopThread& operator=(const GLibLoopThread&) = delete;

  bool isCurrent() const;

  // Queues `work` to run on the loop thread, in order. Callable from any thread.
  void invoke(std::function<void()> work);
  // Runs `work` on the loop thread and waits for it; inline when called
  // there. An exception thrown by `work` reaches the caller.
  void sync(const std::function<void()>& work);
  // Runs `work` on the loop thread once `delay` has passed. Call on the loop thread.
  GLibTimeout after(std::chrono::milliseconds delay, std::function<void()> work);

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Set by the thread as the last thing it does.
  DispatchThreadReaper::FinishedFlag finished_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmoria::platform
