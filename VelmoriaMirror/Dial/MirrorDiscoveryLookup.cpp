/*
 * Adapts platform::ServiceResolver to the service lookup interface, passing each outcome on
 * unchanged.
 */
#include "VelmoriaMirror/Dial/MirrorDiscoveryLookup.h"

#include <utility>

#include "VelmoriaPlatform/Discovery/AvahiLoop.h"

namespace velmoria {

MirrorDiscoveryLookup::MirrorDiscoveryLookup(std::shared_ptr<platform::AvahiLoop> loop,
                                             const MirrorEndpoint::Service& service,
                                             std::chrono::milliseconds timeout)
    : resolver_(std::move(loop), service.name, service.type, service.domain, timeout) {}

void MirrorDiscoveryLookup::start(Handler handler) {
  resolver_.start([handler = std::move(handler)](const platform::ServiceResolver::Outcome& outcome) {
    // An empty handler is accepted, and the outcome is then dropped.
    if (handler) handler(outcome);
  });
}

void MirrorDiscoveryLookup::cancel() {
  resolver_.cancel();
}

// The returned function shares ownership of the loop and gives each lookup its own share, so the
// loop stays alive after the caller lets go of it.
MirrorServiceLookup::Factory MirrorDiscoveryLookup::factory(std::shared_ptr<platform::AvahiLoop> loop) {
  return [loop = std::move(loop)](const MirrorEndpoint::Service& service, std::chrono::milliseconds timeout) {
    return std::make_unique<MirrorDiscoveryLookup>(loop, service, timeout);
  };
}

}  // namespace velmoria
