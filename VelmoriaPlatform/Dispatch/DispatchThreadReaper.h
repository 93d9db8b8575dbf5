#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace velmoria::platform {

// Internal to the platform layers: joins the threads of queues (and of the
// Discovery layer's loop and the Power layer's GLib loops) released from
// their own thread, which cannot join themselves. Such a thread is joined when
// a later one is adopted and it has finished, or at process exit (waiting up
// to two seconds for it), so that no queue thread is left mid-teardown when
// the process's own exit cleanup runs.
class DispatchThreadReaper {
 public:
  // Set by the queue thread as the last thing it does.
  using FinishedFlag = std::shared_ptr<std::atomic<bool>>;

  static void adopt(std::thread thread, FinishedFlag finished);
  static void markFinished(const FinishedFlag& finished);
};

}  // namespace velmoria::platform
