#pragma once

// The computers and invitations the viewer's model tests feed it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria::viewermodeltest {

// A saved computer whose identifier, key and computer identity are byte runs
// counting up from `seed`, `seed` + 1 and `seed` + 2.
inline MirrorDevicePair savedPair(std::uint8_t seed, std::string name = "Studio") {
  MirrorDevicePair pair;
  pair.id = testsupport::sequence(seed, 16);
  pair.key = testsupport::secret(testsupport::sequence(seed + 1, 32));
  pair.mac = testsupport::sequence(seed + 2, 16);
  pair.addresses = {.port = 4100, .addresses = {"192.0.2.9"}, .name = std::move(name)};
  return pair;
}

// The values of an invitation from "Desk", naming the inviting computer when
// `mac` is given.
inline MirrorSessionValues invitation(std::uint16_t port, std::optional<Bytes> mac = std::nullopt) {
  MirrorSessionValues values = MirrorSessionValues::make(port, {"192.0.2.7"}, std::string("Desk"));
  values.mac = std::move(mac);
  return values;
}

}  // namespace velmoria::viewermodeltest
