/*
 * Plays the renderer's part by recording pictures unless a flush is required. While the flag is
 * set, pictures are counted as refused and not recorded; flush() clears it and tells the readiness
 * object.
 */
#include "VelmoriaMirrorViewer/tests/support/TestPresentationSink.h"

namespace velmoria::viewertest {

MirrorPresentationSink::Enqueued TestPresentationSink::enqueueImmediately(
    const platform::DecodedPicture& picture) {
  {
    std::lock_guard lock(mutex_);
    if (needsFlush_) {
      ++refused_;
      return Enqueued::needsFlush;
    }
  }
  // Done after unlocking, so nothing set off from here runs under the mutex.
  shown_.add(picture);
  readiness_.pictureShown();
  return Enqueued::accepted;
}

void TestPresentationSink::flush() {
  {
    std::lock_guard lock(mutex_);
    needsFlush_ = false;
    ++flushes_;
  }
  readiness_.flushed();
}

void TestPresentationSink::requireFlush() {
  std::lock_guard lock(mutex_);
  needsFlush_ = true;
}

int TestPresentationSink::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

int TestPresentationSink::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

}  // namespace velmoria::viewertest
