#pragma once

// A gtest fixture base for DNS-SD tests between the two Avahi namespaces:
// skipped when they were not made or this process may not enter them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "VelmoriaPlatform/TestSupport/AvahiNamespace.h"

namespace velmoria::testsupport {

class AvahiNamespaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = AvahiNamespace::fromEnvironment("A");
    b_ = AvahiNamespace::fromEnvironment("B");
    if (!a_ || !b_) {
      GTEST_SKIP() << "VELMORIA_TEST_NETNS_A/B are unset: no Avahi namespaces here "
                      "(scripts/with-test-services makes them, as root)";
    }
    if (geteuid() != 0) GTEST_SKIP() << "entering a network namespace needs root";
  }

  std::optional<AvahiNamespace> a_;
  std::optional<AvahiNamespace> b_;
};

}  // namespace velmoria::testsupport
