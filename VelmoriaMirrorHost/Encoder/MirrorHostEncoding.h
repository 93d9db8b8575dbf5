#pragma once

#include <functional>
#include <optional>

#include "VelmoriaMirrorHost/Encoder/MirrorEncodedFrame.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Video/MediaTime.h"

namespace velmoria {

// What a host session needs of its encoder.
class MirrorHostEncoding {
 public:
  // Receives the result of one frame; none when it was not encoded.
  using Handler = std::function<void(std::optional<MirrorEncodedFrame>)>;

  virtual ~MirrorHostEncoding() = default;

  // Submits one frame and returns; `handler` runs once for it, later, on a
  // thread of the encoder's choosing, and must not wait for the thread that
  // releases the encoder (hand over asynchronously). Frames still queued
  // when the encoder is released are dropped without a call. Throws
  // MirrorEncoderError ("encode") when the frame cannot be submitted. One
  // caller thread at a time.
  virtual void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
                      Handler handler) = 0;
};

}  // namespace velmoria
