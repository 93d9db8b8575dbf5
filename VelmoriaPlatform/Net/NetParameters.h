#pragma once

#include "VelmoriaPlatform/Net/NetPreSharedKey.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace velmoria::platform {

// How connections and listeners speak: TLS 1.2 (as both the lowest and the
// highest version) authenticated by pre-shared keys only, no certificates.
// A client offers the first key; a server accepts a client offering the
// identity of any key in the list (the first key wins for a repeated identity).
struct NetParameters {
  std::vector<NetPreSharedKey> preSharedKeys;
  // IANA cipher-suite numbers in order of preference, e.g. 0xCCAC
  // (ECDHE-PSK-CHACHA20-POLY1305), 0x00A8 (PSK-AES128-GCM-SHA256). Must not be empty.
  std::vector<std::uint16_t> cipherSuites;
  bool noDelay = true;
  // SO_REUSEADDR on a listener's socket.
  bool allowLocalEndpointReuse = false;
  // How often an outgoing connection that is waiting (its address refused it
  // or could not be reached) tries again; it also tries at once whenever a
  // network interface comes up or gains an address.
  std::chrono::milliseconds connectRetryInterval{1000};

  bool operator==(const NetParameters&) const = default;
};

}  // namespace velmoria::platform
