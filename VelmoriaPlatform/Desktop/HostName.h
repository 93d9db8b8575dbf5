#pragma once

#include <optional>
#include <string>

namespace velmoria::platform {

// The name this computer goes by, as offered to other computers: the pretty
// host name the user gave it (systemd-hostnamed's PrettyHostname, read over
// the system bus at `systemBus`, or the standard system bus when empty),
// else the kernel's host name (gethostname). None when neither gives a name.
// Blocks for at most a few seconds when the bus does not answer.
std::optional<std::string> localHostName(const std::string& systemBus = {});

}  // namespace velmoria::platform
