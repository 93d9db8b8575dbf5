// Advertising and resolving between two Avahi daemons, each in a network
// namespace of its own joined by a veth pair (scripts/with-test-services makes
// them). A process lives in one namespace, so each side is a DiscoveryProbe
// run through "ip netns exec"; DNS-SD traffic never leaves the namespaces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/AvahiNamespaceFixture.h"
#include "VelmoriaPlatform/TestSupport/NamespaceProcess.h"

namespace velmoria::platform {
namespace {

using testsupport::AvahiNamespace;

constexpr const char* kType = "_velmoria-remote._tcp";
// Only a guard against a hang: probing and resolving take a second or two.
constexpr int kHangGuardMs = 30000;

// The 32 lowercase hex digits of a fresh computer identifier.
std::string freshServiceName() {
  static std::mt19937_64 random{std::random_device{}()};
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return text;
}

// A DiscoveryProbe running in a namespace, its stdin and stdout piped to us;
// a publisher stops when its stdin closes.
class Probe {
 public:
  Probe(const AvahiNamespace& ns, const std::vector<std::string>& args)
      : process_(ns, command(args), /*withInput=*/true) {}

  bool running() const { return process_.running(); }

  // The next line the probe prints, or a note that it printed none.
  std::string nextLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    if (std::optional<std::string> line = process_.nextLine(deadline)) return *line;
    return process_.ended() ? "(probe ended)" : "(no answer)";
  }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& args) {
    std::vector<std::string> line = {VELMORIA_DISCOVERY_PROBE};
    line.insert(line.end(), args.begin(), args.end());
    return line;
  }

  testsupport::NamespaceProcess process_;
};

class DiscoveryNamespaceTest : public testsupport::AvahiNamespaceFixture {
 protected:
  std::unique_ptr<Probe> publish(const AvahiNamespace& ns, const std::string& name, int port = 4242) {
    auto probe =
        std::make_unique<Probe>(ns, std::vector<std::string>{"publish", name, kType, std::to_string(port)});
    EXPECT_TRUE(probe->running());
    return probe;
  }

  std::string resolve(const AvahiNamespace& ns, const std::string& name, int timeoutMs) {
    Probe probe(ns, {"resolve", name, kType, std::to_string(timeoutMs)});
    EXPECT_TRUE(probe.running());
    return probe.nextLine();
  }
};

TEST_F(DiscoveryNamespaceTest, AServicePublishedInOneNamespaceResolvesFromTheOther) {
  const std::string name = freshServiceName();
  auto publisher = publish(*a_, name);
  ASSERT_EQ(publisher->nextLine(), "registered");

  std::istringstream found(resolve(*b_, name, 10000));
  std::string word, port, host, address;
  found >> word >> port >> host >> address;
  EXPECT_EQ(word, "found") << found.str();
  EXPECT_EQ(port, "4242");
  EXPECT_EQ(address, a_->address);
}

TEST_F(DiscoveryNamespaceTest, ATakenNameIsReportedAsACollision) {
  struct Case {
    const char* what;
    bool sameNamespace;
  };
  for (const Case c : {Case{"same computer", true}, Case{"other computer", false}}) {
    SCOPED_TRACE(c.what);
    const std::string name = freshServiceName();
    auto first = publish(*a_, name);
    ASSERT_EQ(first->nextLine(), "registered");
    // Another port: the very same records from the same host are no conflict.
    auto second = publish(c.sameNamespace ? *a_ : *b_, name, 4243);
    const std::string answer = second->nextLine();
    EXPECT_EQ(answer.rfind("failed collision ", 0), 0u) << answer;
  }
}

TEST_F(DiscoveryNamespaceTest, ANameNobodyPublishesEndsWhenTheTimeRunsOut) {
  const std::string answer = resolve(*b_, freshServiceName(), 1000);
  EXPECT_EQ(answer.rfind("failed timedOut ", 0), 0u) << answer;
}

}  // namespace
}  // namespace velmoria::platform
