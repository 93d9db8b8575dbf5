#pragma once

#include <mutex>
#include <vector>

#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"

namespace velmoria::viewertest {

// A presentation sink that shows each picture at once by keeping it, and can
// be made to need a flush, as a renderer that lost its state does.
class TestPresentationSink : public MirrorPresentationSink {
 public:
  Enqueued enqueueImmediately(const platform::DecodedPicture& picture) override;
  void flush() override;
  MirrorPresentationReadiness& readiness() override { return readiness_; }

  // From the next picture on, every enqueue answers needsFlush (and drops
  // its picture) until the sink is flushed.
  void requireFlush();

  // The pictures shown, in order.
  const Recorder<platform::DecodedPicture>& shown() const { return shown_; }
  int flushes() const;
  int refused() const;

 private:
  MirrorPresentationReadiness readiness_;
  Recorder<platform::DecodedPicture> shown_;
  mutable std::mutex mutex_;
  bool needsFlush_ = false;
  int flushes_ = 0;
  int refused_ = 0;
};

}  // namespace velmoria::viewertest
