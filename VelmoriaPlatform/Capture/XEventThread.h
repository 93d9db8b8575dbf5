#pragma once

#include "VelmoriaPlatform/Capture/XConnection.h"

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace velmoria::platform {

// Reads the events of one connection on a thread of its own and hands each to
// `handler` on that thread. `ended` runs once on that thread when the
// connection breaks. Nothing else may wait for events on the connection.
// Handlers should only hand work on (post to a queue): they run on the reader,
// and must not release the XEventThread.
class XEventThread {
 public:
  using Handler = std::function<void(const xcb_generic_event_t& event)>;
  using Ended = std::function<void()>;

  XEventThread(std::shared_ptr<XConnection> connection, Handler handler, Ended ended);
  ~XEventThread();

  XEventThread(const XEventThread&) = delete;
  XEventThread& operator=(const XEventThread&) = delete;

  // Wakes the reader and waits for it to end; after it returns no handler
  // runs. From the reader itself it only asks it to end.
  void stop();

  // True on the reader thread (inside a handler).
  bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  void run();

  const std::shared_ptr<XConnection> connection_;
  const Handler handler_;
  const Ended ended_;
  // An unmapped input-only window of ours: events sent to it with an empty
  // mask come back to this connection, which wakes the reader.
  xcb_window_t wakeWindow_ = XCB_NONE;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace velmoria::platform
