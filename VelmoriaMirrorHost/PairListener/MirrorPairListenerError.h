#pragma once

#include <stdexcept>
#include <string>

#include "VelmoriaPlatform/Net/NetError.h"

namespace velmoria {

// Why a pair listener could not be made or gave no port. Its text never
// holds any part of a pair key.
struct MirrorPairListenerError {
  enum class Kind {
    // The keys of the paired devices could not be made into TLS parameters.
    creation,
    // The listener failed while starting: `network` says how (a port in use, ...).
    failed,
    // Cancelled before it was ready, or ready without a port.
    cancelled,
  };

  Kind kind = Kind::cancelled;
  std::string message;
  platform::NetError network;  // for failed

  static MirrorPairListenerError creation(std::string message) {
    return {Kind::creation, std::move(message), {}};
  }
  static MirrorPairListenerError failed(platform::NetError error) {
    std::string message = error.message;
    return {Kind::failed, std::move(message), std::move(error)};
  }
  static MirrorPairListenerError cancelled() { return {Kind::cancelled, "cancelled", {}}; }

  bool operator==(const MirrorPairListenerError&) const = default;
};

// Thrown by MirrorPairListener::create.
class MirrorPairListenerCreationError : public std::runtime_error {
 public:
  explicit MirrorPairListenerCreationError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace velmoria
