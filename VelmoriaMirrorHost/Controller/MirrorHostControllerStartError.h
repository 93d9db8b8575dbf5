#pragma once

#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Session/MirrorHostStartError.h"

namespace velmoria {

// Why MirrorHostController::start gave no session values.
struct MirrorHostControllerStartError {
  enum class Kind {
    switchOff,                // hosting is off
    screenCaptureNotAllowed,  // the screen may not be captured
    noNetwork,                // this computer has no usable address
    cancelled,                // the start was cancelled, or its seat closed before the session was ready
    session,                  // the session's own start failed: `session` says why
  };

  Kind kind = Kind::cancelled;
  std::optional<MirrorHostStartError> session;

  static MirrorHostControllerStartError of(Kind kind) { return {kind, std::nullopt}; }
  static MirrorHostControllerStartError failed(MirrorHostStartError error) {
    return {Kind::session, std::move(error)};
  }

  std::string message() const {
    switch (kind) {
      case Kind::switchOff:
        return "Hosting is switched off";
      case Kind::screenCaptureNotAllowed:
        return "Screen capture is not allowed";
      case Kind::noNetwork:
        return "No network";
      case Kind::cancelled:
        return "cancelled";
      case Kind::session:
        return session ? session->message : "session failed";
    }
    return {};
  }

  bool operator==(const MirrorHostControllerStartError&) const = default;
};

}  // namespace velmoria
