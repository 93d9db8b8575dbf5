#pragma once

#include <exception>
#include <functional>

#include "VelmoriaPlatform/Capture/PixelBuffer.h"

namespace velmoria {

// Receives every frame a picture source delivers; called on the source's own
// queue, so it must be callable from any thread.
using MirrorFrameHandler = std::function<void(platform::PixelBufferRef frame)>;
// Receives the error when a source ends by itself; any thread.
using MirrorStopHandler = std::function<void(std::exception_ptr error)>;
// Ends an asynchronous start or stop: none on success, else the error. Runs
// once, never within the call that took it: on the DispatchQueue that made
// the call, or on a queue of the source when the call came from no queue.
using MirrorCaptureCompletion = std::function<void(std::exception_ptr error)>;

}  // namespace velmoria
