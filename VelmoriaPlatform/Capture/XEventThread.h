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
// Handlers should only hand work on (post to a queue).
//
// stop() (and the release) from another thread wakes the reader and waits for
// it; from a handler it takes effect at once: no handler runs after that
// handler returns, and events still queued are never delivered. Released on
// its own thread, the reader ends by itself right after the handler returns,
// touching nothing of the released object.
class XEventThread {
 public:
  using Handler = std::function<void(const xcb_generic_event_t& event)>;
  using Ended = std::function<void()>;

  XEventThread(std::shared_ptr<XConnection> connection, Handler handler, Ended ended);
  ~XEventThread();

  XEventThread(const XEventThread&) = delete;
  XEventThread& operator=(const XEventThread&) = delete;

  void stop();

  // True on the reader thread (inside a handler).
  bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  // What the reader uses; it holds this, never the XEventThread.
  struct Reader {
    std::shared_ptr<XConnection> connection;
    Handler handler;
    Ended ended;
    // An unmapped input-only window of ours: events sent to it with an empty
    // mask come back to this connection, which wakes the reader.
    xcb_window_t wakeWindow = XCB_NONE;
    std::atomic<bool> stopping{false};
  };

  static void run(const std::shared_ptr<Reader>& reader);

  std::shared_ptr<Reader> reader_;
  std::thread thread_;
};

}  // namespace velmoria::platform
