#pragma once

#include <functional>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureError.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"

namespace velmoria {

// Receives every frame a picture source delivers (4:2:0, exactly the
// source's pixelSize(), with its CaptureInfo); called on the source's own
// queue, so it must be callable from any thread.
using MirrorFrameHandler = std::function<void(platform::PixelBufferRef frame)>;
// Receives the reason when a source ends by itself; any thread.
using MirrorStopHandler = std::function<void(const MirrorCaptureError& error)>;
// Ends an asynchronous start or stop with success or the error. Runs once,
// never within the call that took it: on the DispatchQueue that made the
// call, or on a queue of the source when the call came from no queue.
using MirrorCaptureCompletion = std::function<void(MirrorCaptureResult result)>;

}  // namespace velmoria
