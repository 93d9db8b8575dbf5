/*
 * Formats an endpoint as text, taking a colon in host to mean IPv6.
 */
#include "VelmoriaPlatform/Net/NetEndpoint.h"

namespace velmoria::platform {

std::string NetEndpoint::description() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace velmoria::platform
