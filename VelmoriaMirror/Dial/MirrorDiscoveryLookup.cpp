#include "VelmoriaMirror/Dial/MirrorDiscoveryLookup.h"

#include <utility>

namespace velmoria {

MirrorDiscoveryLookup::MirrorDiscoveryLookup(const MirrorEndpoint::Service& service,
                                             std::chrono::milliseconds timeout)
    : resolver_(service.name, service.type, service.domain, timeout) {}

void MirrorDiscoveryLookup::start(Handler handler) {
  resolver_.start([handler = std::move(handler)](const platform::ServiceResolver::Outcome& outcome) {
    if (handler) handler(outcome);
  });
}

void MirrorDiscoveryLookup::cancel() {
  resolver_.cancel();
}

MirrorServiceLookup::Factory MirrorDiscoveryLookup::factory() {
  return [](const MirrorEndpoint::Service& service, std::chrono::milliseconds timeout) {
    return std::make_unique<MirrorDiscoveryLookup>(service, timeout);
  };
}

}  // namespace velmoria
