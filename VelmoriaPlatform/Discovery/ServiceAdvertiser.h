#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"

namespace velmoria::platform {

class AvahiLoop;

// Advertises one DNS-SD service (name, type such as "_velmoria-remote._tcp",
// port, no TXT record) in the default domain through the Avahi daemon, until
// cancelled or destroyed. A name already taken is reported as a collision,
// never renamed: peers look the service up by this exact name.
//
// Events reach the handler on the loop's thread, one at a time: nullopt
// when the service is registered (again after the daemon re-registers it),
// or a failure, after which the advertiser is finished. Handlers must not
// block; they hop to their owner's queue. cancel() and the destructor may be
// called from any thread, the handler included; after either returns the
// handler is not called again.
class ServiceAdvertiser {
 public:
  using Handler = std::function<void(const std::optional<DiscoveryFailure>&)>;

  // Runs on `loop`, which it holds until it goes.
  ServiceAdvertiser(std::shared_ptr<AvahiLoop> loop, std::string name, std::string type, std::uint16_t port);
  ~ServiceAdvertiser();
  ServiceAdvertiser(const ServiceAdvertiser&) = delete;
  ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

  // Starts advertising; a second call does nothing. Without an Avahi daemon
  // the handler receives a failure with reason unavailable.
  void start(Handler handler);
  void cancel();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace velmoria::platform
