#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmoria::platform {

// Where a named DNS-SD service can be reached. Addresses are numeric text
// ready to dial (an IPv6 link-local one carries its "%interface" scope).
struct ResolvedService {
  std::string hostName;
  std::vector<std::string> addresses;
  std::uint16_t port = 0;

  bool operator==(const ResolvedService&) const = default;
};

}  // namespace velmoria::platform
