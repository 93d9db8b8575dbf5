/*
 * Holds one pairing message as a variant, built by static functions that move the byte strings and
 * addresses into place. MirrorPairDial acts on two of the cases: Addresses ends a dial as
 * connected and Busy ends it as busy, while it ignores the others.
 */
#pragma once

#include <variant>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The messages of the pairing handshake and of the paired route.
struct MirrorPairingMessage {
  struct Offer {
    Bytes pair;       // 16 bytes: the fresh pair identifier
    Bytes mac;        // 16 bytes: the host's identifier
    Bytes publicKey;  // 32 bytes: the host's X25519 public key
    bool operator==(const Offer&) const = default;
  };
  struct Accept {
    Bytes pair;
    Bytes publicKey;
    bool operator==(const Accept&) const = default;
  };
  // The dial passes these addresses on in its outcome, together with the channel they arrived on.
  struct Addresses {
    MirrorMacAddresses addresses;
    bool operator==(const Addresses&) const = default;
  };
  struct Stored {
    Bytes pair;
    MirrorMacAddresses addresses;
    bool operator==(const Stored&) const = default;
  };
  // MirrorMacForm has no case with the value 0, so the field starts at a named case instead of
  // being zeroed.
  struct Form {
    MirrorMacForm form = MirrorMacForm::laptop;
    bool operator==(const Form&) const = default;
  };
  // Carries no data, so two Busy messages are always equal; the same holds for Unpair.
  struct Busy {
    bool operator==(const Busy&) const = default;
  };
  struct Unpair {
    bool operator==(const Unpair&) const = default;
  };

  using Case = std::variant<Offer, Accept, Addresses, Stored, Form, Busy, Unpair>;
  // Offer comes first in the variant, so a default-made message is an Offer with empty byte
  // fields.
  Case value;

  static MirrorPairingMessage offer(Bytes pair, Bytes mac, Bytes publicKey) {
    return {Offer{std::move(pair), std::move(mac), std::move(publicKey)}};
  }
  static MirrorPairingMessage accept(Bytes pair, Bytes publicKey) {
    return {Accept{std::move(pair), std::move(publicKey)}};
  }
  static MirrorPairingMessage addresses(MirrorMacAddresses addresses) {
    return {Addresses{std::move(addresses)}};
  }
  static MirrorPairingMessage stored(Bytes pair, MirrorMacAddresses addresses) {
    return {Stored{std::move(pair), std::move(addresses)}};
  }
  static MirrorPairingMessage form(MirrorMacForm form) { return {Form{form}}; }
  static MirrorPairingMessage busy() { return {Busy{}}; }
  static MirrorPairingMessage unpair() { return {Unpair{}}; }

  bool operator==(const MirrorPairingMessage&) const = default;
};

}  // namespace velmoria
