#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"
#include "VelmoriaPlatform/Discovery/ResolvedService.h"

namespace velmoria::platform {

class AvahiLoop;

// Resolves one named DNS-SD service (name, type, domain such as "local.") to
// its host's address and port through the Avahi daemon.
//
// The handler is called at most once, on the loop's thread: with the
// service, or with a failure (no daemon, nothing answered, the time limit
// passed). It must not block; it hops to its owner's queue. cancel() and the
// destructor may be called from any thread, the handler included; after
// either returns the handler is not called.
class ServiceResolver {
 public:
  using Outcome = std::variant<ResolvedService, DiscoveryFailure>;
  using Handler = std::function<void(const Outcome&)>;

  // Runs on `loop`, which it holds until it goes. A timeout of zero or less
  // leaves the time limit to the daemon.
  ServiceResolver(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type, std::string domain,
                  std::chrono::milliseconds timeout);
  ~ServiceResolver();
  ServiceResolver(const ServiceResolver&) = delete;
  ServiceResolver& operator=(const ServiceResolver&) = delete;

  // Starts resolving; a second call does nothing.
  void start(Handler handler);
  void cancel();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace velmoria::platform
