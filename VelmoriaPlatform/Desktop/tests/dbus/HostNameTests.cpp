// The computer's name: hostnamed's pretty name from a fake on a private
// system bus, and the kernel's host name when there is none.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "VelmoriaPlatform/Desktop/HostName.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeBusObject.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria::platform {
namespace {

using testing::FakeBusObject;
using testing::PrivateBus;

constexpr const char* kHostnameInterface = R"(
<node>
  <interface name="org.freedesktop.hostname1">
    <property name="PrettyHostname" type="s" access="read"/>
  </interface>
</node>)";

// hostnamed's one property that matters here, answered through the
// Properties interface.
class FakeHostnamed {
 public:
  // The handler captures the shared pointer, not `this`, so the string lives as long as the
  // handler does.
  FakeHostnamed(const PrivateBus& bus, std::string prettyName)
      : name_(std::make_shared<std::string>(std::move(prettyName))),
        object_(bus.address(),
                {.name = "org.freedesktop.hostname1",
                 .path = "/org/freedesktop/hostname1",
                 .interfaceXml = kHostnameInterface},
                [name = name_](const std::string& method, GVariant* parameters, GDBusMethodInvocation* call) {
                  const gchar* interface = nullptr;
                  const gchar* property = nullptr;
                  // "Get" carries an interface name and a property name. "&s" borrows both from
                  // `parameters`, so nothing is freed here; any other method leaves `property`
                  // null and gets the error reply.
                  if (method == "Get") g_variant_get(parameters, "(&s&s)", &interface, &property);
                  // The null test comes first because a std::string cannot be built from a null
                  // pointer.
                  if (property == nullptr || std::string(property) != "PrettyHostname") {
                    g_dbus_method_invocation_return_dbus_error(
                        call, "org.freedesktop.DBus.Error.UnknownMethod", "not faked");
                    return;
                  }
                  // A Properties.Get reply is a tuple holding a variant, so the string is wrapped
                  // twice.
                  g_dbus_method_invocation_return_value(
                      call, g_variant_new("(v)", g_variant_new_string(name->c_str())));
                }) {}

 private:
  // Declared before object_ because members are initialised in this order and object_'s handler
  // copies this pointer.
  std::shared_ptr<std::string> name_;
  FakeBusObject object_;
};

// Read from the kernel directly, not through gethostname().
std::string kernelHostName() {
  // getline drops the newline that ends the kernel's text; a file that cannot be read gives an
  // empty name.
  std::ifstream file("/proc/sys/kernel/hostname");
  std::string name;
  std::getline(file, name);
  return name;
}

class HostNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = PrivateBus::skipReason();
    // A skip in SetUp keeps the test body from running, so no test dereferences a null bus_.
    if (!reason.empty()) GTEST_SKIP() << reason;
    bus_ = std::make_unique<PrivateBus>();
  }

  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(HostNameTest, IsThePrettyNameTheUserGaveThisComputer) {
  // The curly apostrophe is outside ASCII, so this also checks that UTF-8 comes through unchanged.
  FakeHostnamed hostnamed(*bus_, "Jun’s Studio Workstation");
  EXPECT_EQ(localHostName(bus_->address()), "Jun’s Studio Workstation");
}

TEST_F(HostNameTest, FallsBackToTheKernelsHostName) {
  // Without this, an empty result would equal an empty expectation and the checks below would
  // prove nothing.
  ASSERT_FALSE(kernelHostName().empty());
  {
    // The block ends the fake's life before the next check, which needs a live bus without
    // hostnamed.
    FakeHostnamed hostnamed(*bus_, "");
    EXPECT_EQ(localHostName(bus_->address()), kernelHostName()) << "no pretty name set";
  }
  EXPECT_EQ(localHostName(bus_->address()), kernelHostName()) << "no hostnamed on the bus";
  EXPECT_EQ(localHostName(bus_->deadAddress()), kernelHostName()) << "no bus";
}

}  // namespace
}  // namespace velmoria::platform
