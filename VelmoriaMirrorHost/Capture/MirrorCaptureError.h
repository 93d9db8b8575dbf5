#pragma once

#include <string>
#include <variant>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureNoDisplay.h"
#include "VelmoriaMirrorHost/Capture/MirrorCompositePoolFailed.h"
#include "VelmoriaMirrorHost/Capture/MirrorCompositeTimeout.h"
#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

// Why a picture source could not start or stop, or why it ended by itself:
// nothing to capture, a stop that overtook a start, a composition's time
// limit or canvas pool, or the X server's own reason (the display removed,
// the window destroyed, the connection lost, an unsupported depth, ...).
class MirrorCaptureError {
 public:
  using Reason = std::variant<MirrorCaptureNoDisplay, CancellationError, MirrorCompositeTimeout,
                              MirrorCompositePoolFailed, platform::CaptureError>;

  template <class Error>
  requires std::is_constructible_v<Reason, Error> MirrorCaptureError(
      Error error)  // NOLINT(google-explicit-constructor)
      : reason_(std::move(error)) {}

  template <class Error>
  bool is() const {
    return std::holds_alternative<Error>(reason_);
  }
  const Reason& reason() const { return reason_; }

  // The held error's text ("nothing to capture", "the captured display was removed", ...).
  std::string description() const {
    return std::visit([](const auto& error) { return std::string(error.what()); }, reason_);
  }

 private:
  Reason reason_;
};

// The end of an asynchronous start or stop.
using MirrorCaptureResult = Result<void, MirrorCaptureError>;

}  // namespace velmoria
