#pragma once

#include <sys/types.h>

#include <string>

namespace velmoria::platform::testing {

// A dbus-daemon of the test's own, listening on a socket in a temporary
// folder and allowing everything; ended (by its process id) with the object,
// or by the kernel when the test process dies first. Tests give its address
// to the code under test in place of the system or session bus.
class PrivateBus {
 public:
  // Empty when a private bus can be started here; otherwise why not.
  static std::string skipReason();

  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // The address of a socket nobody listens on.
  std::string deadAddress() const;

 private:
  void stop();

  std::string folder_;
  pid_t daemon_ = -1;
  std::string address_;
};

}  // namespace velmoria::platform::testing
