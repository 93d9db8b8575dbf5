/*
 * Runs the viewer's half of the handshake as a small state machine. answer() derives the key from
 * an offer, parks it in `pending` and returns the public key to send; complete() later turns
 * `pending` into a pair record. Nothing here sets `offered` back to false, so one object serves
 * one handshake.
 */
#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"

#include <algorithm>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"

namespace velmoria {

MirrorMessage MirrorDevicePairing::introduction() const {
  MirrorIntroduction introduction;
  introduction.pairing = kind;
  return MirrorMessage::introduction(std::move(introduction));
}

std::optional<MirrorMessage> MirrorDevicePairing::answer(const MirrorPairingMessage::Offer& offer,
                                                         const std::optional<Bytes>& binding) {
  if (offered) return std::nullopt;
  // Set before the binding is checked, so an offer that arrives without a binding still uses up
  // the single attempt.
  offered = true;
  if (!binding) return std::nullopt;

  platform::SecretBytes key;
  Bytes ownPublicKey;
  try {
    // The private key lives in this block only: it is freed (and wiped) on leaving.
    const platform::X25519PrivateKey own = platform::X25519PrivateKey::generate();
    key = MirrorPairCrypto::pairKey(own,
                                    {.peerPublicKey = offer.publicKey, .salt = *binding, .info = offer.pair});
    ownPublicKey = own.publicKey();
  } catch (const platform::CryptoError&) {
    // A malformed offer (or no random source): the pairing cannot go on
    // over this connection.
    return std::nullopt;
  }
  // Reached only when nothing above threw, so after a failed agreement `pending` stays empty and
  // complete() returns nothing.
  pending = Pending{offer.pair, std::move(key), offer.mac};
  return MirrorMessage::pairing(MirrorPairingMessage::accept(offer.pair, std::move(ownPublicKey)));
}

std::optional<MirrorDevicePair> MirrorDevicePairing::complete(ByteView pair,
                                                              const MirrorMacAddresses& addresses) {
  if (!pending) return std::nullopt;
  if (!std::ranges::equal(pending->pair, pair)) return std::nullopt;
  // A moved-from optional still holds a value, so the reset is what makes a repeated call stop at
  // the first check.
  Pending done = std::move(*pending);
  pending.reset();
  return MirrorDevicePair::make(std::move(done.pair), std::move(done.key), std::move(done.mac), addresses);
}

}  // namespace velmoria
