#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// Why the capture layer could not do what it was asked, or why a running
// stream ended by itself.
class CaptureError : public std::runtime_error {
 public:
  enum class Kind {
    connectionFailed,   // the X display could not be opened
    extensionMissing,   // RandR 1.5, Damage, XFixes or Composite is absent
    unsupportedFormat,  // pictures of a depth other than 16, 24, 30 or 32 (the message names it)
    noSuchDisplay,      // the display (RandR monitor) is not there
    noSuchWindow,       // the window does not exist
    connectionLost,     // the X connection broke while capturing
    displayRemoved,     // the captured display went away
    windowGone,         // the captured window was destroyed
    allocationFailed,   // no memory for pictures
    invalidSize,        // a frame size below one pixel or beyond the X limits
  };

  CaptureError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace velmoria::platform
