#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"

#include <gtest/gtest.h>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/tests/transport/support/ChannelProbe.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"

namespace velmoria {
namespace {

using loopback::ChannelProbe;
using loopback::LoopbackServer;

// The host's half of one handshake: its key pair, the offer it makes and
// the key it derives from the viewer's accept.
struct StandInHost {
  platform::X25519PrivateKey privateKey = platform::X25519PrivateKey::generate();
  Bytes pair = MirrorPairCrypto::randomBytes(16);
  Bytes mac = MirrorPairCrypto::randomBytes(16);

  MirrorPairingMessage::Offer offer() const { return {pair, mac, privateKey.publicKey()}; }

  // Combines the host's private key with the public key from the accept, using the channel binding
  // as salt and the pair bytes as info. std::get throws when the message is anything but a pairing
  // accept, so a wrong message fails the calling test.
  platform::SecretBytes keyFor(const MirrorMessage& accept, ByteView binding) const {
    const auto& message = std::get<MirrorMessage::Pairing>(accept.value).message;
    const auto& fields = std::get<MirrorPairingMessage::Accept>(message.value);
    EXPECT_EQ(fields.pair, pair);
    return MirrorPairCrypto::pairKey(privateKey,
                                     {.peerPublicKey = fields.publicKey, .salt = binding, .info = pair});
  }
};

// Fixed values, so that a pair built by complete() can be compared field by field with one built
// by hand.
MirrorMacAddresses storedAddresses() {
  return {50000, {"10.0.0.1"}, "Studio"};
}

std::optional<MirrorMessage> answer(MirrorDevicePairing& pairing, const MirrorPairingMessage::Offer& offer,
                                    const std::optional<Bytes>& binding) {
  return pairing.answer(offer, binding);
}

TEST(MirrorDevicePairing, IntroductionAsksToPairAndSaysNothingElse) {
  const MirrorDevicePairing pairing(MirrorDeviceKind::mac);
  MirrorIntroduction expected;
  expected.pairing = MirrorDeviceKind::mac;
  EXPECT_EQ(pairing.introduction(), MirrorMessage::introduction(expected));
  EXPECT_FALSE(pairing.offered);
  EXPECT_FALSE(pairing.pending.has_value());
}

TEST(MirrorDevicePairing, PairsWithAStandInHostOverLoopbackTls) {
  LoopbackServer server(loopback::freshValues(), "127.0.0.1");
  ASSERT_TRUE(server.isReady());
  auto viewer = ChannelProbe::connect(server.clientValues(), "127.0.0.1");
  auto host = ChannelProbe::serve(server.accepted(0));
  ASSERT_TRUE(viewer->waitForReady());
  ASSERT_TRUE(host->waitForReady());

  MirrorDevicePairing pairing(MirrorDeviceKind::mac);
  viewer->channel->send(pairing.introduction());
  ASSERT_TRUE(host->waitForMessages(1));
  EXPECT_EQ(host->messages->items().at(0), pairing.introduction());

  const StandInHost standIn;
  host->channel->send(MirrorMessage::pairing({standIn.offer()}));
  ASSERT_TRUE(viewer->waitForMessages(1));
  // Copied out: items() hands back a copy of the list.
  const auto offer = std::get<MirrorPairingMessage::Offer>(
      std::get<MirrorMessage::Pairing>(viewer->messages->items().at(0).value).message.value);

  const std::optional<MirrorMessage> accept = answer(pairing, offer, viewer->channelBinding());
  ASSERT_TRUE(accept.has_value());
  // A second offer from another host gets no answer, and the checks on pending further down show
  // that it left the first offer's key in place.
  EXPECT_FALSE(answer(pairing, StandInHost().offer(), viewer->channelBinding()).has_value());
  viewer->channel->send(*accept);
  ASSERT_TRUE(host->waitForMessages(2));
  // The host takes the binding from its own end of the connection. The two keys can match only if
  // both ends report the same bytes.
  const std::optional<Bytes> hostBinding = host->channelBinding();
  ASSERT_TRUE(hostBinding.has_value());
  const platform::SecretBytes hostKey = standIn.keyFor(host->messages->items().at(1), *hostBinding);

  // Both ends hold the same key, bound to this connection.
  ASSERT_TRUE(pairing.pending.has_value());
  EXPECT_EQ(pairing.pending->key, hostKey);
  EXPECT_EQ(pairing.pending->key.size(), 32u);
  EXPECT_EQ(pairing.pending->pair, standIn.pair);
  EXPECT_EQ(pairing.pending->mac, standIn.mac);

  host->channel->send(MirrorMessage::pairing(MirrorPairingMessage::stored(standIn.pair, storedAddresses())));
  ASSERT_TRUE(viewer->waitForMessages(2));
  const auto stored = std::get<MirrorPairingMessage::Stored>(
      std::get<MirrorMessage::Pairing>(viewer->messages->items().at(1).value).message.value);
  const std::optional<MirrorDevicePair> pair = pairing.complete(stored.pair, stored.addresses);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(*pair, MirrorDevicePair::make(standIn.pair, hostKey, standIn.mac, storedAddresses()));
  EXPECT_FALSE(pairing.pending.has_value());
  // Completing used up the pending state, so the same stored message cannot produce a second pair.
  EXPECT_FALSE(pairing.complete(stored.pair, stored.addresses).has_value());
}

TEST(MirrorDevicePairing, KeysAgreedOverDifferentConnectionsDiffer) {
  const StandInHost standIn;
  const Bytes binding = MirrorPairCrypto::randomBytes(32);
  Bytes otherBinding = binding;
  // Flips a single bit, so 0x00 would become 0x01, and leaves the other 31 bytes equal.
  otherBinding[0] ^= 0x01;

  MirrorDevicePairing first(MirrorDeviceKind::mac);
  const auto accept = answer(first, standIn.offer(), binding);
  ASSERT_TRUE(accept.has_value());
  // The same accept goes into both derivations and only the salt changes, so the difference in the
  // keys comes from the binding alone.
  EXPECT_EQ(first.pending->key, standIn.keyFor(*accept, binding));
  EXPECT_NE(first.pending->key, standIn.keyFor(*accept, otherBinding));
}

TEST(MirrorDevicePairing, AnswersOnlyTheFirstOffer) {
  const StandInHost standIn;
  const StandInHost secondHost;
  const Bytes binding = MirrorPairCrypto::randomBytes(32);
  MirrorDevicePairing pairing(MirrorDeviceKind::mac);

  ASSERT_TRUE(answer(pairing, standIn.offer(), binding).has_value());
  // A copy of the whole pending state, so that the comparison below catches any change made by the
  // refused offers.
  const auto firstPending = pairing.pending;
  EXPECT_FALSE(answer(pairing, secondHost.offer(), binding).has_value());
  // Even a repeat of the offer that was already answered gets nothing.
  EXPECT_FALSE(answer(pairing, standIn.offer(), binding).has_value());
  EXPECT_EQ(pairing.pending, firstPending);
  EXPECT_TRUE(pairing.complete(standIn.pair, storedAddresses()).has_value());
}

TEST(MirrorDevicePairing, AFaultyFirstOfferEndsThePairingForGood) {
  struct Case {
    const char* what;
    bool shortKey;
    bool binding;
  };
  for (const Case& test :
       {Case{"no channel binding", false, false}, Case{"31-byte public key", true, true}}) {
    SCOPED_TRACE(test.what);
    const StandInHost standIn;
    MirrorPairingMessage::Offer faulty = standIn.offer();
    // Cuts the 32-byte X25519 key to 31 bytes; this case does get a binding, so the key is its
    // only fault.
    if (test.shortKey) faulty.publicKey.pop_back();
    const std::optional<Bytes> binding =
        test.binding ? std::optional(MirrorPairCrypto::randomBytes(32)) : std::nullopt;

    MirrorDevicePairing pairing(MirrorDeviceKind::mac);
    EXPECT_FALSE(answer(pairing, faulty, binding).has_value());
    // The offer counts as seen although no accept came back, while pending stays empty: the two
    // fields tell an offer received from an offer answered.
    EXPECT_TRUE(pairing.offered);
    EXPECT_FALSE(pairing.pending.has_value());
    // A sound offer afterwards is not answered either, and nothing completes.
    EXPECT_FALSE(answer(pairing, standIn.offer(), MirrorPairCrypto::randomBytes(32)).has_value());
    EXPECT_FALSE(pairing.complete(standIn.pair, storedAddresses()).has_value());
  }
}

TEST(MirrorDevicePairing, CompletesOnlyTheAnsweredPair) {
  const StandInHost standIn;
  MirrorDevicePairing pairing(MirrorDeviceKind::mac);
  // Nothing is pending before an offer has been answered, so there is nothing to complete.
  EXPECT_FALSE(pairing.complete(standIn.pair, storedAddresses()).has_value());

  ASSERT_TRUE(answer(pairing, standIn.offer(), MirrorPairCrypto::randomBytes(32)).has_value());
  const auto pending = pairing.pending;
  // A stored message for some other pair is turned away without using up the pending one, which
  // still completes below.
  EXPECT_FALSE(pairing.complete(MirrorPairCrypto::randomBytes(16), storedAddresses()).has_value());
  EXPECT_EQ(pairing.pending, pending);

  const auto pair = pairing.complete(standIn.pair, storedAddresses());
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->key, pending->key);
  EXPECT_EQ(pair->addresses, storedAddresses());
  EXPECT_FALSE(pair->owner.has_value());
  EXPECT_FALSE(pair->form.has_value());
  EXPECT_FALSE(pairing.complete(standIn.pair, storedAddresses()).has_value());
}

}  // namespace
}  // namespace velmoria
