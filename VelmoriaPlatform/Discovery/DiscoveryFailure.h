#pragma once

#include <string>

namespace velmoria::platform {

// Why advertising or resolving a DNS-SD service did not work; `message` is a
// sentence the caller can log or show.
struct DiscoveryFailure {
  enum class Reason {
    unavailable,  // no Avahi daemon answers on the system bus (or it went away)
    collision,    // another service on the network already has the name
    notFound,     // nothing answered for the name (Avahi gave up)
    timedOut,     // the caller's time limit passed first
    failed,       // anything else, e.g. an invalid name or type
  };

  Reason reason = Reason::failed;
  std::string message;

  bool operator==(const DiscoveryFailure&) const = default;
};

}  // namespace velmoria::platform
