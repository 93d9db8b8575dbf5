#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// A paired device as the host controller holds it. `key` is secret: a device
// is never logged, and nothing raised about it quotes its content.
struct MirrorPairedDevice {
  Bytes id;                   // 16 bytes: the pair id, also the pre-shared-key identity
  platform::SecretBytes key;  // 32 bytes: the pair key
  MirrorDeviceKind kind = MirrorDeviceKind::mac;
  std::optional<MirrorMacForm> form;
  std::optional<std::string> name;

  // The values the device's pre-shared key is made from
  // (MirrorSessionValues::ofPair).
  MirrorSessionValues sessionValues() const;

  bool operator==(const MirrorPairedDevice&) const = default;
};

}  // namespace velmoria
