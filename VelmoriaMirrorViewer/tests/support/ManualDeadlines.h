#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::viewertest {

// Deadlines that pass only when the test says so, run on the queue they were
// meant for; a cancelled one never runs. The work of a deadline is released
// once it has run or been cancelled, as a queue's own timer does.
class ManualDeadlines {
 public:
  ManualDeadlines() = default;
  // Drops the work of the deadlines that never passed (and what it holds).
  ~ManualDeadlines();
  ManualDeadlines(const ManualDeadlines&) = delete;
  ManualDeadlines& operator=(const ManualDeadlines&) = delete;

  // Holds `queue` weakly.
  ViewerClipboardSession::Schedule schedule(const std::shared_ptr<platform::DispatchQueue>& queue);

  // How many deadlines were set, cancelled or not.
  std::size_t setCount() const;
  // The delays of the deadlines set and neither cancelled nor passed yet.
  std::vector<ViewerClipboardSession::Seconds> pending() const;
  // Lets every pending deadline pass (its work goes to the queue); how many.
  int passAll();
  // The same for the pending deadlines of `delay` only.
  int pass(ViewerClipboardSession::Seconds delay);

 private:
  struct Entry {
    ViewerClipboardSession::Seconds delay{};
    std::mutex mutex;  // guards what follows
    std::function<void()> work;
    bool cancelled = false;
    bool passed = false;
  };

  // Held by the schedule handed out, which a session may call after this
  // object went.
  struct Shared {
    std::mutex mutex;
    std::weak_ptr<platform::DispatchQueue> queue;
    std::vector<std::shared_ptr<Entry>> entries;
  };

  int passWhere(const std::function<bool(ViewerClipboardSession::Seconds)>& match);

  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velmoria::viewertest
