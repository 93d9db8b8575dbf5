/*
 * Checks the crypto wrappers in three ways: against published HKDF, HMAC and X25519 vectors,
 * through properties that must hold for random keys and bytes, and through inputs that must be
 * refused. Table-driven tests loop over local cases and stream the case name, so one failing row
 * is identified and the remaining rows still run. Refusals are tested by catching CryptoError and
 * comparing its kind, so an exception of another type also fails the test.
 */
#include "VelmoriaPlatform/Crypto/Crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "VelmoriaPlatform/TestSupport/TestBytes.h"

namespace velmoria::platform {
namespace {

using testsupport::fromHex;
using testsupport::sequence;
TEST(Hkdf, MatchesRfc5869Vectors) {
  struct Case {
    const char* name;
    Bytes ikm, salt, info;
    std::size_t length;
    const char* okm;
  };
  // The lengths exercise block joining: SHA-256 yields 32 bytes per block, so 42 bytes need two
  // blocks (32 + 10) and 82 need three (32 + 32 + 18), with the last one cut short.
  const Case cases[] = {
      {"basic", Bytes(22, 0x0b), sequence(0x00, 13), sequence(0xf0, 10), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"long inputs, several blocks", sequence(0x00, 80), sequence(0x60, 80), sequence(0xb0, 80), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da"
       "3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"empty salt and info", Bytes(22, 0x0b), Bytes{}, Bytes{}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    // The call takes the salt before the input key, while the table lists the key first; swapping
    // the two still compiles, because both are Bytes.
    EXPECT_EQ(hkdfSha256(c.salt, c.ikm, c.info, c.length), fromHex(c.okm)) << c.name;
  }
}

// HKDF numbers its blocks with one byte starting at 1, so 255 blocks of 32 bytes, 8160 in all, is
// the longest output. The test accepts exactly 8160 and refuses 8161, and it also refuses 0.
TEST(Hkdf, RefusesLengthsHkdfCannotGive) {
  const Bytes ikm(32, 1);
  EXPECT_EQ(hkdfSha256({}, ikm, {}, std::size_t{255} * 32).size(), 255u * 32);
  for (const std::size_t length : {std::size_t{0}, std::size_t{255 * 32 + 1}}) {
    try {
      hkdfSha256({}, ikm, {}, length);
      // Reached only if nothing was thrown. The failure is not fatal, so the other length is still
      // tried.
      ADD_FAILURE() << "length " << length << " accepted";
    } catch (const CryptoError& error) {
      EXPECT_EQ(error.kind(), CryptoError::Kind::operationFailed);
    }
  }
}

TEST(Hmac, MatchesRfc4231Vectors) {
  struct Case {
    const char* name;
    Bytes key;
    std::string data;
    const char* mac;
  };
  // HMAC-SHA256 works on 64-byte blocks: the 20-byte and 4-byte keys are padded with zeros, while
  // the 131-byte key is hashed first, so both key paths are covered.
  const Case cases[] = {
      {"case 1", Bytes(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2, short key", bytesOf("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 6, key longer than a block", Bytes(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) EXPECT_EQ(hmacSha256(c.key, bytesOf(c.data)), fromHex(c.mac)) << c.name;
}

TEST(Hmac, EmptyKeyAndDataAreValid) {
  // HMAC-SHA256 with an empty key over an empty message, a well-known value.
  EXPECT_EQ(hmacSha256({}, {}), fromHex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
}

TEST(X25519, MatchesRfc7748Vectors) {
  // Section 5.2: one scalar multiplication.
  const auto scalar = X25519PrivateKey::fromRawRepresentation(
      fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"));
  // This also covers scalar clamping: the first scalar byte, a5, has its low three bits cleared
  // and counts as a0, so using the scalar unclamped would give another result.
  EXPECT_EQ(scalar.sharedSecret(fromHex("e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc")),
            fromHex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));

  // Section 6.1: Alice and Bob.
  const auto alice = X25519PrivateKey::fromRawRepresentation(
      fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const auto bob = X25519PrivateKey::fromRawRepresentation(
      fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  EXPECT_EQ(alice.publicKey(), fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  EXPECT_EQ(bob.publicKey(), fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
  const Bytes shared = fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // Each side combines its own private key with the other's public key, and both must arrive at
  // the same published secret.
  EXPECT_EQ(alice.sharedSecret(bob.publicKey()), shared);
  EXPECT_EQ(bob.sharedSecret(alice.publicKey()), shared);
}

// Random keys have no expected bytes, so only relations are checked: sizes, agreement from both
// sides, and different results for different keys.
TEST(X25519, FreshKeysAgreeBothWaysAndDiffer) {
  const auto host = X25519PrivateKey::generate();
  const auto viewer = X25519PrivateKey::generate();
  ASSERT_EQ(host.publicKey().size(), kX25519KeySize);
  EXPECT_NE(host.publicKey(), viewer.publicKey());
  const Bytes secret = host.sharedSecret(viewer.publicKey());
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret, viewer.sharedSecret(host.publicKey()));
  // Only the private key changes here, so an equal secret would mean that it had no influence on
  // the result.
  EXPECT_NE(secret, X25519PrivateKey::generate().sharedSecret(viewer.publicKey()));
}

// Two stages of refusal are told apart: a key of the wrong length is an invalidPublicKey, while a
// 32-byte key passes the length check and fails only in the agreement. Clamped scalars are
// multiples of 8, so the small-order points fail whatever random key `own` holds.
TEST(X25519, RefusesBadPeerKeysWithTypedErrors) {
  const auto own = X25519PrivateKey::generate();
  struct Case {
    const char* name;
    Bytes peer;
    CryptoError::Kind kind;
  };
  const Case cases[] = {
      {"empty", Bytes{}, CryptoError::Kind::invalidPublicKey},
      {"31 bytes", Bytes(31, 9), CryptoError::Kind::invalidPublicKey},
      {"33 bytes", Bytes(33, 9), CryptoError::Kind::invalidPublicKey},
      // Small-order points give an all-zero shared secret.
      {"zero point", Bytes(32, 0), CryptoError::Kind::agreementFailed},
      {"point of order 1", fromHex("0100000000000000000000000000000000000000000000000000000000000000"),
       CryptoError::Kind::agreementFailed},
      {"point of order 8", fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"),
       CryptoError::Kind::agreementFailed},
  };
  for (const Case& c : cases) {
    try {
      own.sharedSecret(c.peer);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const CryptoError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name;
    }
  }
  EXPECT_THROW(X25519PrivateKey::fromRawRepresentation(Bytes(31, 1)), CryptoError);
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
  const Bytes value = sequence(1, 32);
  EXPECT_TRUE(constantTimeEqual(value, sequence(1, 32)));
  EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
  // The shorter value is a prefix of the longer one, so comparing only the common bytes would
  // wrongly report equality.
  EXPECT_FALSE(constantTimeEqual(value, sequence(1, 31)));
  EXPECT_FALSE(constantTimeEqual(value, Bytes{}));
  // Flips the top bit of one byte at a time, for example 0x01 to 0x81 at index 0, so a comparison
  // that skips any position is caught.
  for (std::size_t i = 0; i < value.size(); ++i) {
    Bytes changed = value;
    changed[i] ^= 0x80;
    EXPECT_FALSE(constantTimeEqual(value, changed)) << "byte " << i;
  }
}

TEST(RandomBytes, GivesTheCountAskedForAndFreshBytes) {
  EXPECT_TRUE(randomBytes(0).empty());
  EXPECT_EQ(randomBytes(1).size(), 1u);
  const Bytes a = randomBytes(32);
  // Fatal on purpose: the inequality below says something about randomness only for full 32-byte
  // results.
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, randomBytes(32));
}

TEST(Wipe, ZeroesEveryByte) {
  // The bytes run from 1 to 40 and none is zero, so every position has to change; the comparison
  // also requires the size to stay 40.
  Bytes secret = sequence(1, 40);
  wipe(secret);
  EXPECT_EQ(secret, Bytes(40, 0));
  Bytes empty;
  // Has no expectation of its own; the call only has to return normally for an empty buffer.
  wipe(empty);
}

}  // namespace
}  // namespace velmoria::platform
