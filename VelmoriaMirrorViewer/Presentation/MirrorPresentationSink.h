#pragma once

#include <cstdint>

#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationReadiness.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

namespace velmoria {

// Where a viewer's decoded pictures go to be shown: the video surface of a
// viewer window, or a stand-in that tests and benchmarks read. Pictures
// arrive still in YUV 4:2:0 with their colour description; converting them
// for the screen is the sink's job. There is no jitter buffer and no pacing:
// each picture is meant to be shown at once, replacing the one before.
//
// enqueueImmediately and flush are called on the viewer session's queue;
// the readiness may change on whatever thread the sink shows pictures on.
class MirrorPresentationSink {
 public:
  enum class Enqueued : std::uint8_t {
    // Taken; it will be shown unless a newer picture replaces it first.
    accepted,
    // Dropped: the sink cannot go on until it has been flushed.
    needsFlush,
  };

  virtual ~MirrorPresentationSink() = default;

  // Hands over a picture for immediate display.
  virtual Enqueued enqueueImmediately(const platform::DecodedPicture& picture) = 0;
  // Drops whatever has not been shown yet and lets the sink take pictures
  // again; the readiness turns false until the next picture is shown.
  virtual void flush() = 0;

  virtual MirrorPresentationReadiness& readiness() = 0;
};

}  // namespace velmoria
