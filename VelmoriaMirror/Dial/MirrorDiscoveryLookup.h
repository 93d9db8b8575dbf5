#pragma once

#include <chrono>

#include "VelmoriaMirror/Dial/MirrorServiceLookup.h"
#include "VelmoriaPlatform/Discovery/ServiceResolver.h"

namespace velmoria {

// A service lookup through the system's mDNS daemon (platform::ServiceResolver).
// Without a daemon it fails at once with the reason `unavailable`.
//
// It lives in its own file so that only programs that use it link the
// Discovery layer.
class MirrorDiscoveryLookup final : public MirrorServiceLookup {
 public:
  MirrorDiscoveryLookup(const MirrorEndpoint::Service& service, std::chrono::milliseconds timeout);

  void start(Handler handler) override;
  void cancel() override;

  // Makes a MirrorDiscoveryLookup for each service.
  static Factory factory();

 private:
  platform::ServiceResolver resolver_;
};

}  // namespace velmoria
