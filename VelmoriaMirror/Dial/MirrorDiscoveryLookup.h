#pragma once

#include <chrono>
#include <memory>

#include "VelmoriaMirror/Dial/MirrorServiceLookup.h"
#include "VelmoriaPlatform/Discovery/ServiceResolver.h"

namespace velmoria {

namespace platform {
class AvahiLoop;
}

// A service lookup through the system's mDNS daemon (platform::ServiceResolver)
// on the Avahi loop its owner hands in. Without a daemon it fails at once
// with the reason `unavailable`.
class MirrorDiscoveryLookup final : public MirrorServiceLookup {
 public:
  MirrorDiscoveryLookup(std::shared_ptr<platform::AvahiLoop> loop, const MirrorEndpoint::Service& service,
                        std::chrono::milliseconds timeout);

  void start(Handler handler) override;
  void cancel() override;

  // Makes a MirrorDiscoveryLookup on `loop` for each service.
  static Factory factory(std::shared_ptr<platform::AvahiLoop> loop);

 private:
  platform::ServiceResolver resolver_;
};

}  // namespace velmoria
