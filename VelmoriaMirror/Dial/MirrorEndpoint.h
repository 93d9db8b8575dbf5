#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace velmoria {

// Something a viewer can dial: a DNS-SD service, found by name when dialled,
// or a host (an IP literal or a name) and a TCP port.
struct MirrorEndpoint {
  struct Service {
    std::string name;
    std::string type;
    std::string domain;
    bool operator==(const Service&) const = default;
  };
  struct HostPort {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
  };

  using Case = std::variant<Service, HostPort>;
  Case value;

  static MirrorEndpoint service(std::string name, std::string type, std::string domain) {
    return {Service{std::move(name), std::move(type), std::move(domain)}};
  }
  static MirrorEndpoint hostPort(std::string host, std::uint16_t port) {
    return {HostPort{std::move(host), port}};
  }

  bool operator==(const MirrorEndpoint&) const = default;
};

}  // namespace velmoria
