/*
 * Replaces timed waits with entries that a test lets pass by hand. The callable from schedule()
 * adds an entry, passWhere() marks the matching ones and queues their work, and the cancel
 * callable withdraws it. Where both locks are needed, the shared one is taken before the entry's.
 */
#include "VelmoriaMirrorViewer/tests/support/ManualDeadlines.h"

namespace velmoria::viewertest {

ManualDeadlines::~ManualDeadlines() {
  // Declared before the lock, so it is destroyed after the unlock and the destructors of captured
  // objects run with neither mutex held.
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(shared_->mutex);
  for (const auto& entry : shared_->entries) {
    std::lock_guard entryLock(entry->mutex);
    if (entry->passed) continue;  // on its queue's way already
    dropped.push_back(std::move(entry->work));
    entry->work = nullptr;
  }
}

ViewerClipboardSession::Schedule ManualDeadlines::schedule(
    const std::shared_ptr<platform::DispatchQueue>& queue) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue = queue;
  }
  return [shared = shared_](ViewerClipboardSession::Seconds delay, std::function<void()> work) {
    auto entry = std::make_shared<Entry>();
    entry->delay = delay;
    entry->work = std::move(work);
    {
      std::lock_guard lock(shared->mutex);
      shared->entries.push_back(entry);
    }
    // Held weakly, so a cancel that comes after the entry is gone does nothing.
    return ViewerClipboardSession::Cancel([weak = std::weak_ptr<Entry>(entry)] {
      auto live = weak.lock();
      if (!live) return;
      std::function<void()> dropped;
      std::lock_guard lock(live->mutex);
      // Also stops a deadline that has passed but whose queued block has not yet taken the work.
      live->cancelled = true;
      // Released outside the entry's lock, when this function returns.
      dropped = std::move(live->work);
      live->work = nullptr;
    });
  };
}

std::size_t ManualDeadlines::setCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->entries.size();
}

std::vector<ViewerClipboardSession::Seconds> ManualDeadlines::pending() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<ViewerClipboardSession::Seconds> delays;
  for (const auto& entry : shared_->entries) {
    std::lock_guard entryLock(entry->mutex);
    if (!entry->cancelled && !entry->passed) delays.push_back(entry->delay);
  }
  return delays;
}

int ManualDeadlines::passAll() {
  return passWhere([](ViewerClipboardSession::Seconds) { return true; });
}

int ManualDeadlines::pass(ViewerClipboardSession::Seconds delay) {
  // Delays must match exactly: with 2, 2 and 5 seconds pending, passing 2 seconds returns 2.
  return passWhere([delay](ViewerClipboardSession::Seconds given) { return given == delay; });
}

int ManualDeadlines::passWhere(const std::function<bool(ViewerClipboardSession::Seconds)>& match) {
  std::lock_guard lock(shared_->mutex);
  auto queue = shared_->queue.lock();
  // With the queue gone nothing is marked, so the deadlines stay pending.
  if (!queue) return 0;
  int count = 0;
  for (const auto& entry : shared_->entries) {
    std::lock_guard entryLock(entry->mutex);
    if (entry->cancelled || entry->passed || !match(entry->delay)) continue;
    entry->passed = true;
    ++count;
    queue->async([entry] {
      std::function<void()> work;
      {
        std::lock_guard lock(entry->mutex);
        if (entry->cancelled) return;
        work = std::move(entry->work);
        entry->work = nullptr;
      }
      // Called without the entry's lock, so the work may cancel its own deadline without a
      // deadlock.
      if (work) work();
    });
  }
  return count;
}

}  // namespace velmoria::viewertest
