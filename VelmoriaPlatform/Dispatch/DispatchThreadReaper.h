#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace velmoria::platform {

// Internal to the platform layers: takes the threads of queues (and of the
// Discovery layer's loop and the Power layer's GLib loops) released from
// their own thread, which cannot join themselves.
//
// Such a thread is detached at once, so it is never left joinable however
// late the process ends: a thread released while the process's last exit
// handler runs (ThreadSanitizer's, which pauses for other threads and then
// reports those left unjoined) could be joined by nobody. The process's exit
// still waits, up to two seconds, until every thread taken before it has
// said it is done, so that none is mid-teardown while the exit's cleanup
// runs. A thread says so as the very last thing it does, once everything it
// held is released.
class DispatchThreadReaper {
 public:
  // Set by the thread as the last thing it does.
  using FinishedFlag = std::shared_ptr<std::atomic<bool>>;

  static void adopt(std::thread thread, FinishedFlag finished);
  static void markFinished(const FinishedFlag& finished);
};

}  // namespace velmoria::platform
