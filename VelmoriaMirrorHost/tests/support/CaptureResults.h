#pragma once

// Telling which error a picture source's completion handed back.

#include "VelmoriaMirrorHost/Capture/MirrorCaptureError.h"

namespace velmoria::testsupport {

// True when `result` failed with an `Error`.
template <class Error>
bool failedWith(const MirrorCaptureResult& result) {
  return !result && result.error().is<Error>();
}

}  // namespace velmoria::testsupport
