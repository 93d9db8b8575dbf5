// The pair listener's DNS-SD advertisement between two Avahi daemons, each in
// a network namespace of its own joined by a veth pair
// (scripts/with-test-services makes them). The controller publishes through
// the daemon of namespace a (its system bus); avahi-browse runs in namespace
// b through "ip netns exec", so DNS-SD traffic never leaves the namespaces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/tests/controller/support/ControllerRig.h"
#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/TestSupport/AvahiNamespaceFixture.h"
#include "VelmoriaPlatform/TestSupport/NamespaceProcess.h"

namespace velmoria {
namespace {

using hosttest::ControllerRig;
using testsupport::AvahiNamespace;

// Only a guard against a hang: announcing and browsing take a second or two.
constexpr int hangGuardMs = 30000;

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

// avahi-browse in a namespace, resolving every service of one type and
// printing one parsable line per event ("+" new, "=" resolved, "-" gone).
class Browser {
 public:
  Browser(const AvahiNamespace& ns, const std::string& type)
      : process_(ns, {"avahi-browse", "--parsable", "--no-db-lookup", "--resolve", type}) {}

  bool running() const { return process_.running(); }

  // The fields of the next line whose event is `event` and whose service
  // name is `name`; none when the browser printed no such line in time.
  std::optional<std::vector<std::string>> next(char event, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    while (const std::optional<std::string> line = process_.nextLine(deadline)) {
      std::vector<std::string> fields = split(*line, ';');
      if (fields.size() >= 6 && fields[0] == std::string(1, event) && fields[3] == name) return fields;
    }
    return std::nullopt;
  }

 private:
  testsupport::NamespaceProcess process_;
};

class PairListenerAdvertisingTest : public testsupport::AvahiNamespaceFixture {
 protected:
  void SetUp() override {
    AvahiNamespaceFixture::SetUp();
    if (IsSkipped()) return;
    // Avahi clients of this process talk to the daemon of namespace a. Set
    // before the loop and its clients exist, while this test runs alone.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", a_->bus.c_str(), 1);
  }
};

TEST_F(PairListenerAdvertisingTest, HostingOnIsFoundFromTheOtherNamespaceAndHostingOffGoesAway) {
  Browser browser(*b_, MirrorPairListener::serviceType);
  ASSERT_TRUE(browser.running());

  ControllerRig::Options options;
  options.discovery = platform::AvahiLoop::create();
  ControllerRig rig(options);
  const Bytes macID = MirrorPairCrypto::randomBytes(16);
  rig.controller->setIdentity({"Test host", macID, 0});
  const std::string name = MirrorDevicePair::serviceName(macID);
  rig.enable();
  const std::uint16_t port = rig.controller->identity().pairPort;
  ASSERT_NE(port, 0);

  // =;interface;protocol;name;type;domain;host;address;port;txt
  const auto found = browser.next('=', name);
  ASSERT_TRUE(found) << "the browser in namespace b never resolved " << name;
  ASSERT_GE(found->size(), 10u);
  EXPECT_EQ((*found)[4], "_velmoria-remote._tcp");
  EXPECT_EQ((*found)[5], "local");
  EXPECT_EQ((*found)[7], a_->address);
  EXPECT_EQ((*found)[8], std::to_string(port));
  // No TXT record: avahi-browse prints its entries in the last field.
  EXPECT_EQ((*found)[9], "");
  for (const std::string& line : rig.logs.lines())
    EXPECT_EQ(line.rfind("Pair listener not advertised", 0), std::string::npos) << line;

  // Switched off, the service is withdrawn.
  rig.controller->setEnabled(false);
  rig.settle();
  EXPECT_TRUE(browser.next('-', name)) << name << " is still announced";
}

}  // namespace
}  // namespace velmoria
