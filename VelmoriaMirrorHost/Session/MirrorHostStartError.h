#pragma once

#include <string>

#include "VelmoriaPlatform/Net/NetError.h"

namespace velmoria {

// Why a host session's start gave no session values.
struct MirrorHostStartError {
  enum class Kind {
    // Started twice, stopped before or while starting, or ready without a port.
    cancelled,
    // The listener could not be made for the values (MirrorHostListenerError).
    listenerCreation,
    // The listener failed: `network` says how (a port in use, ...).
    listenerFailed,
  };

  Kind kind = Kind::cancelled;
  std::string message;
  platform::NetError network;  // the listener's error, for listenerFailed

  static MirrorHostStartError cancelled() { return {Kind::cancelled, "cancelled", {}}; }
  static MirrorHostStartError listenerCreation(std::string message) {
    return {Kind::listenerCreation, std::move(message), {}};
  }
  static MirrorHostStartError listenerFailed(platform::NetError error) {
    std::string message = error.message;
    return {Kind::listenerFailed, std::move(message), std::move(error)};
  }

  bool operator==(const MirrorHostStartError&) const = default;
};

}  // namespace velmoria
