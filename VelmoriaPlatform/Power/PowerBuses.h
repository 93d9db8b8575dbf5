#pragma once

#include <string>

namespace velmoria::platform {

// The D-Bus addresses the Power layer talks to. An empty address stands for
// the standard bus of its kind: the system bus (DBUS_SYSTEM_BUS_ADDRESS, else
// its well-known socket) where logind lives, and the session bus
// (DBUS_SESSION_BUS_ADDRESS) where a desktop's screen saver lives. Tests give
// the addresses of private buses they started.
struct PowerBuses {
  std::string system;
  std::string session;
};

}  // namespace velmoria::platform
