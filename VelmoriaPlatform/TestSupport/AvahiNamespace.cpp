/*
 * Builds a namespace description from three environment variables that share the side in their
 * names.
 */
#include "VelmoriaPlatform/TestSupport/AvahiNamespace.h"

#include <cstdlib>

namespace velmoria::testsupport {

std::optional<AvahiNamespace> AvahiNamespace::fromEnvironment(const std::string& side) {
  const char* name = std::getenv(("VELMORIA_TEST_NETNS_" + side).c_str());
  const char* bus = std::getenv(("VELMORIA_TEST_NETNS_" + side + "_BUS").c_str());
  const char* address = std::getenv(("VELMORIA_TEST_NETNS_" + side + "_ADDRESS").c_str());
  // Only null counts as unset; an empty string is accepted.
  if (name == nullptr || bus == nullptr || address == nullptr) return std::nullopt;
  return AvahiNamespace{name, bus, address};
}

}  // namespace velmoria::testsupport
