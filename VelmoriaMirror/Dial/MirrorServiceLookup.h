#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "VelmoriaMirror/Dial/MirrorEndpoint.h"
#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"
#include "VelmoriaPlatform/Discovery/ResolvedService.h"

namespace velmoria {

// Finds where one DNS-SD service can be reached, for the pair dialer. The
// dialer makes one lookup per service endpoint and round, through a Factory
// that tests replace so that they need no mDNS daemon.
class MirrorServiceLookup {
 public:
  using Outcome = std::variant<platform::ResolvedService, platform::DiscoveryFailure>;
  // Called at most once, on any thread; it must not block.
  using Handler = std::function<void(const Outcome& outcome)>;
  // A lookup of `service` that gives up after `timeout`; nothing starts yet.
  using Factory = std::function<std::unique_ptr<MirrorServiceLookup>(const MirrorEndpoint::Service& service,
                                                                     std::chrono::milliseconds timeout)>;

  virtual ~MirrorServiceLookup() = default;

  virtual void start(Handler handler) = 0;
  // Once it has returned, the handler is not called. Callable from any thread.
  virtual void cancel() = 0;
};

}  // namespace velmoria
