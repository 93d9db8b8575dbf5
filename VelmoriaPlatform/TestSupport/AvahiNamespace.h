#pragma once

#include <optional>
#include <string>

namespace velmoria::testsupport {

// One of the two network namespaces scripts/with-test-services makes for DNS-SD
// tests, each with an Avahi daemon of its own on a private system bus, joined
// to the other by a veth pair.
struct AvahiNamespace {
  std::string name;     // for "ip netns exec"
  std::string bus;      // the namespace's system bus, for its Avahi daemon
  std::string address;  // the namespace's end of the veth pair

  // Side "A" or "B" from VELMORIA_TEST_NETNS_<side>, _<side>_BUS and
  // _<side>_ADDRESS; none when any of them is unset.
  static std::optional<AvahiNamespace> fromEnvironment(const std::string& side);
};

}  // namespace velmoria::testsupport
