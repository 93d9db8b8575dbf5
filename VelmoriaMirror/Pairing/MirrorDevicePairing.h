#pragma once

#include <optional>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorPairingMessage.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The viewer's side of one pairing handshake on an invitation connection:
// answers the host's first offer with a fresh public key, derives the pair
// key bound to that connection, and hands out the pair once the host reports
// it stored. Every failure shows as an empty result. A value; its owner
// keeps it on one serial queue.
struct MirrorDevicePairing {
  // The answered offer waiting for the host's stored message.
  struct Pending {
    Bytes pair;                 // 16 bytes
    platform::SecretBytes key;  // 32 bytes
    Bytes mac;                  // 16 bytes
    bool operator==(const Pending&) const = default;
  };

  MirrorDeviceKind kind = MirrorDeviceKind::mac;
  bool offered = false;  // an offer has been taken; later ones are ignored
  std::optional<Pending> pending;

  explicit MirrorDevicePairing(MirrorDeviceKind kind) : kind(kind) {}

  // An introduction asking to pair as `kind`, every other field left out.
  MirrorMessage introduction() const;

  // The accept for the first offer of the connection; nothing for any later
  // offer, without the connection's channel binding, or for a public key
  // the agreement refuses (the pairing then answers nothing more).
  std::optional<MirrorMessage> answer(const MirrorPairingMessage::Offer& offer,
                                      const std::optional<Bytes>& binding);

  // The pair, once the host stored the pending one; nothing before an
  // answer, for another pair identifier (the answer stays pending) or twice.
  std::optional<MirrorDevicePair> complete(ByteView pair, const MirrorMacAddresses& addresses);

  bool operator==(const MirrorDevicePairing&) const = default;
};

}  // namespace velmoria
