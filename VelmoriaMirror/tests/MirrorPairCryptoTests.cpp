/*
 * Checks the cryptography that pairs two devices. Each side combines its own X25519 private key
 * with the other's public key, and a salt and info value bind the resulting pair key to one
 * pairing. A proof is then an HMAC under a key over the channel binding and an attempt value,
 * which verify computes again and compares. The channel binding itself comes from an exporter
 * passed in as a function. Fixed known answers pin the formats, and the remaining tests change one
 * input at a time.
 */
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

using platform::CryptoError;
using platform::X25519PrivateKey;
using testsupport::fromHex;
using testsupport::revealed;
using testsupport::sequence;

// The X25519 key pairs of RFC 7748 section 6.1.
X25519PrivateKey alice() {
  return X25519PrivateKey::fromRawRepresentation(
      fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
}
X25519PrivateKey bob() {
  return X25519PrivateKey::fromRawRepresentation(
      fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
}

// Both ends have to use identical label bytes. If a label changed on one side, the two would
// derive different values and no proof would verify between them, so the exact text and its length
// are pinned.
TEST(MirrorPairCrypto, LabelsAreTheProtocolConstants) {
  EXPECT_EQ(MirrorPairCrypto::pairKeyLabel, "velmoria mirror pair key");
  EXPECT_EQ(MirrorPairCrypto::pairKeyLabel.size(), 24u);
  EXPECT_EQ(MirrorPairCrypto::exporterLabel, "velmoria mirror bind");
  EXPECT_EQ(MirrorPairCrypto::exporterLabel.size(), 20u);
}

TEST(MirrorPairCrypto, PairKeyIsHkdfOfTheSharedSecretWithTheLabelBeforeTheInfo) {
  // Known answer: HKDF-SHA256(salt = 32 x 0x11, ikm = the RFC 7748 shared
  // secret, info = label + 16 x 0x22), computed independently.
  const Bytes salt(32, 0x11);
  const Bytes info(16, 0x22);
  const Bytes expected = fromHex("1c2b30e2766c07ac0e794d1ff057d4aeba6ca82b153fbda3a35ce9c39a87a907");
  EXPECT_EQ(revealed(MirrorPairCrypto::pairKey(
                alice(), {.peerPublicKey = bob().publicKey(), .salt = salt, .info = info})),
            expected);
  // X25519 gives the same shared secret from either private key and the other's public key, so
  // exchanging the roles must lead to the same 32 bytes.
  EXPECT_EQ(revealed(MirrorPairCrypto::pairKey(
                bob(), {.peerPublicKey = alice().publicKey(), .salt = salt, .info = info})),
            expected);
}

TEST(MirrorPairCrypto, BothSidesAgreeAndAnyChangedSaltOrInfoByteGivesAnotherKey) {
  const X25519PrivateKey host = X25519PrivateKey::generate();
  const X25519PrivateKey viewer = X25519PrivateKey::generate();
  const Bytes binding = sequence(0x40, 32);
  const Bytes pair = sequence(0x01, 16);

  const platform::SecretBytes key =
      MirrorPairCrypto::pairKey(host, {.peerPublicKey = viewer.publicKey(), .salt = binding, .info = pair});
  // The size is asserted before the comparisons, so a key of the wrong length ends the test here.
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(
      MirrorPairCrypto::pairKey(viewer, {.peerPublicKey = host.publicKey(), .salt = binding, .info = pair}),
      key);

  // Each round starts from a fresh copy and flips the lowest bit of one byte, so exactly one bit
  // differs from the original. A derivation that ignored or cut off part of the salt would give
  // the same key for some i and fail there. The loop after this does the same for the 16 info
  // bytes.
  for (std::size_t i = 0; i < binding.size(); ++i) {
    Bytes otherBinding = binding;
    otherBinding[i] ^= 0x01;
    EXPECT_NE(MirrorPairCrypto::pairKey(
                  host, {.peerPublicKey = viewer.publicKey(), .salt = otherBinding, .info = pair}),
              key)
        << "salt byte " << i;
  }
  for (std::size_t i = 0; i < pair.size(); ++i) {
    Bytes otherPair = pair;
    otherPair[i] ^= 0x01;
    EXPECT_NE(MirrorPairCrypto::pairKey(
                  host, {.peerPublicKey = viewer.publicKey(), .salt = binding, .info = otherPair}),
              key)
        << "info byte " << i;
  }
  // A third party's key agreed with either side gives another key.
  EXPECT_NE(MirrorPairCrypto::pairKey(X25519PrivateKey::generate(),
                                      {.peerPublicKey = viewer.publicKey(), .salt = binding, .info = pair}),
            key);
}

TEST(MirrorPairCrypto, PairKeyRefusesPeerKeysThatAreNotX25519PublicKeys) {
  const X25519PrivateKey own = X25519PrivateKey::generate();
  const Bytes peer = X25519PrivateKey::generate().publicKey();
  const Bytes salt(32, 1);
  const Bytes info(16, 2);
  Bytes longer = peer;
  longer.push_back(0);
  // The first three have 31, 33 and 0 bytes. The fourth has the full 32, so a length check alone
  // would let it through; it has to be refused for its content.
  for (const Bytes& bad : {Bytes(peer.begin(), peer.end() - 1), longer, Bytes{}, Bytes(32, 0)}) {
    EXPECT_THROW(MirrorPairCrypto::pairKey(own, {.peerPublicKey = bad, .salt = salt, .info = info}),
                 CryptoError)
        << bad.size() << " bytes";
  }
}

// The known answer fixes the order of the message: the 32 binding bytes first, then the 8 attempt
// bytes. Swapping them would still give 32 bytes, but different ones.
TEST(MirrorPairCrypto, ProofIsHmacOfBindingThenAttempt) {
  const Bytes key = sequence(0, 32);
  const Bytes binding(32, 0x33);
  const Bytes attempt = fromHex("0000018f2c3d4e5f");
  EXPECT_EQ(MirrorPairCrypto::proof(key, binding, attempt),
            fromHex("eb7bda242bdb993623dc4f95ac0c1aae9d6f060836cbd8b876073efd17fb1635"));
}

class MirrorPairCryptoVerify : public ::testing::Test {
 protected:
  const Bytes key = sequence(0x10, 32);
  const Bytes binding = sequence(0x80, 32);
  // Members are initialised in the order they are declared, and this one reads key and binding, so
  // it has to stay below them. The attempt bytes are spelled out twice and must match, or the
  // proof would belong to another attempt.
  const MirrorPairProof good{.pair = sequence(0xA0, 16),
                             .attempt = fromHex("0000018f2c3d4e5f"),
                             .proof = MirrorPairCrypto::proof(key, binding, fromHex("0000018f2c3d4e5f"))};
};

TEST_F(MirrorPairCryptoVerify, AcceptsTheProofOfTheSameKeyBindingAndAttempt) {
  EXPECT_TRUE(MirrorPairCrypto::verify(good, key, binding));
  // The pair identifier only chose the key; its value is not checked.
  MirrorPairProof otherPair = good;
  // Another identifier of the same 16-byte length still verifies. The caller therefore has to look
  // up the key by the identifier it received, because verify gives no sign that the two do not
  // belong together.
  otherPair.pair = Bytes(16, 0xEE);
  EXPECT_TRUE(MirrorPairCrypto::verify(otherPair, key, binding));
}

TEST_F(MirrorPairCryptoVerify, RefusesEveryChangedByte) {
  // One loop serves key, binding and proof because all three are 32 bytes long. The attempt has 8
  // and gets its own loop below.
  for (std::size_t i = 0; i < 32; ++i) {
    Bytes otherKey = key;
    otherKey[i] ^= 0x01;
    EXPECT_FALSE(MirrorPairCrypto::verify(good, otherKey, binding)) << "key byte " << i;
    Bytes otherBinding = binding;
    otherBinding[i] ^= 0x01;
    EXPECT_FALSE(MirrorPairCrypto::verify(good, key, otherBinding)) << "binding byte " << i;
    MirrorPairProof otherProof = good;
    otherProof.proof[i] ^= 0x01;
    EXPECT_FALSE(MirrorPairCrypto::verify(otherProof, key, binding)) << "proof byte " << i;
  }
  for (std::size_t i = 0; i < 8; ++i) {
    MirrorPairProof otherAttempt = good;
    otherAttempt.attempt[i] ^= 0x01;
    EXPECT_FALSE(MirrorPairCrypto::verify(otherAttempt, key, binding)) << "attempt byte " << i;
  }
}

TEST_F(MirrorPairCryptoVerify, RefusesWrongLengths) {
  // Each proof below is the honest HMAC for its inputs, so only the length
  // rule can refuse it.
  const auto honest = [](Bytes pair, Bytes attempt, const Bytes& key, const Bytes& binding) {
    // attempt is copied and not moved, because the proof in the same initialiser reads it
    // afterwards. pair is not needed again and can be moved.
    return MirrorPairProof{
        .pair = std::move(pair), .attempt = attempt, .proof = MirrorPairCrypto::proof(key, binding, attempt)};
  };
  const Bytes attempt7(7, 0x05);
  const Bytes attempt9(9, 0x05);
  const Bytes attempt8(8, 0x05);
  const Bytes key16(16, 0x07);
  const Bytes key33(33, 0x07);
  const Bytes binding31(31, 0x09);
  // Lengths just off the rule are tried: 7 and 9 for the attempt, 15 and 17 for the pair, 16 and
  // 33 for the key, 31 for the binding. An HMAC accepts keys and messages of any length, so these
  // proofs do match their inputs.
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(good.pair, attempt7, key, binding), key, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(good.pair, attempt9, key, binding), key, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(Bytes(15, 1), attempt8, key, binding), key, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(Bytes(17, 1), attempt8, key, binding), key, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(good.pair, attempt8, key16, binding), key16, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(good.pair, attempt8, key33, binding), key33, binding));
  EXPECT_FALSE(MirrorPairCrypto::verify(honest(good.pair, attempt8, key, binding31), key, binding31));
  MirrorPairProof shortProof = good;
  shortProof.proof.pop_back();
  EXPECT_FALSE(MirrorPairCrypto::verify(shortProof, key, binding));
  // The control case: the same helper with lengths 16, 8, 32 and 32 is accepted, so the refusals
  // above come from the lengths and not from how the proofs are built.
  EXPECT_TRUE(MirrorPairCrypto::verify(honest(good.pair, attempt8, key, binding), key, binding));
}

TEST(MirrorPairCrypto, ChannelBindingIsThe32BytesExportedUnderTheExporterLabel) {
  std::string askedLabel;
  std::size_t askedLength = 0;
  const Bytes exported = sequence(0x61, 32);
  const MirrorPairCrypto::KeyingMaterialExporter exporter = [&](std::string_view label, std::size_t length) {
    askedLabel = label;
    askedLength = length;
    return std::optional<Bytes>(exported);
  };
  EXPECT_EQ(MirrorPairCrypto::channelBinding(exporter), exported);
  EXPECT_EQ(askedLabel, "velmoria mirror bind");
  EXPECT_EQ(askedLength, 32u);
}

TEST(MirrorPairCrypto, ChannelBindingIsAbsentWhenTheExportFailsOrHasAnotherLength) {
  // Wraps a fixed result as an exporter. The closure keeps its own copy, because the argument may
  // be a temporary that is gone by the time the exporter is called.
  const auto exporting = [](const std::optional<Bytes>& result) {
    return MirrorPairCrypto::KeyingMaterialExporter(
        [result](std::string_view, std::size_t) { return result; });
  };
  // A failed export and one of 31, 33 or 0 bytes look the same to the caller: no binding. Nothing
  // is padded or cut to 32.
  EXPECT_EQ(MirrorPairCrypto::channelBinding(exporting(std::nullopt)), std::nullopt);
  EXPECT_EQ(MirrorPairCrypto::channelBinding(exporting(Bytes(31, 1))), std::nullopt);
  EXPECT_EQ(MirrorPairCrypto::channelBinding(exporting(Bytes(33, 1))), std::nullopt);
  EXPECT_EQ(MirrorPairCrypto::channelBinding(exporting(Bytes{})), std::nullopt);
  // A connection without a TLS layer has no exporter at all.
  EXPECT_EQ(MirrorPairCrypto::channelBinding(MirrorPairCrypto::KeyingMaterialExporter()), std::nullopt);
}

TEST(MirrorPairCrypto, RandomBytesHaveTheCountAndAreNeverZero) {
  for (const std::size_t count : {0u, 1u, 16u, 32u, 1000u}) {
    EXPECT_EQ(MirrorPairCrypto::randomBytes(count).size(), count);
  }
  // 255 * 400 draws: every value 1-255 turns up (a value is missed with
  // probability about 255 * e^-400), and 0 never does.
  const Bytes sample = MirrorPairCrypto::randomBytes(std::size_t{255} * 400);
  // There are 256 slots, so any byte can be an index, including the 0 that must not occur.
  std::array<std::size_t, 256> seen{};
  for (const std::uint8_t byte : sample) ++seen[byte];
  EXPECT_EQ(seen[0], 0u);
  for (int value = 1; value < 256; ++value) EXPECT_GT(seen[value], 0u) << value;
  // Two draws of 16 bytes could match by chance, but with 255 possible values for each byte that
  // is far too rare to disturb the test.
  EXPECT_NE(MirrorPairCrypto::randomBytes(16), MirrorPairCrypto::randomBytes(16));
}

}  // namespace
}  // namespace velmoria
