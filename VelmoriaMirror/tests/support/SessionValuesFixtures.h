#pragma once

// The session values the link and JSON tests share: every field set, with
// counting bytes so a field read from the wrong place shows.

#include <string>
#include <utility>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria::testsupport {

inline MirrorSessionValues sessionValuesNamed(std::string name) {
  return MirrorSessionValues{
      .version = 1,
      .key = testsupport::secret(testsupport::sequence(0, 32)),
      .session = Bytes(16, 0xFB),
      .port = 50123,
      .addresses = {"192.168.1.20", "fe80::1%en0"},
      .name = std::move(name),
      .mac = testsupport::sequence(1, 16),
  };
}

}  // namespace velmoria::testsupport
