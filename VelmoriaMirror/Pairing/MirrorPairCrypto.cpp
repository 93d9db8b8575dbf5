/*
 * Ties pairing secrets to one TLS connection: the bytes from channelBinding() serve as the salt of
 * pairKey() and open the message that proof() authenticates. verify() recomputes the value through
 * proof(), so both sides build the message the same way.
 */
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"

namespace velmoria::MirrorPairCrypto {
namespace {

// No length or separator marks where the first part ends. pairKey() puts a constant label first
// and verify() insists on a 32-byte binding, which fixes the boundary.
Bytes joined(ByteView first, ByteView second) {
  Bytes bytes;
  bytes.reserve(first.size() + second.size());
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

ByteView viewOf(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

platform::SecretBytes pairKey(const platform::X25519PrivateKey& own, const PairKeyInput& input) {
  const platform::SecretBytes shared(own.sharedSecret(input.peerPublicKey));
  return platform::SecretBytes(
      platform::hkdfSha256(input.salt, shared.reveal(), joined(viewOf(pairKeyLabel), input.info), 32));
}

std::optional<Bytes> channelBinding(const KeyingMaterialExporter& exportKeyingMaterial) {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!exportKeyingMaterial) return std::nullopt;
  std::optional<Bytes> binding = exportKeyingMaterial(exporterLabel, bindingSize);
  if (!binding || binding->size() != bindingSize) return std::nullopt;
  return binding;
}

Bytes proof(ByteView pairKey, ByteView binding, ByteView attempt) {
  return platform::hmacSha256(pairKey, joined(binding, attempt));
}

bool verify(const MirrorPairProof& proof, ByteView pairKey, ByteView binding) {
  if (!proof.isWellFormed() || pairKey.size() != 32 || binding.size() != bindingSize) return false;
  // The qualified name is needed because the parameter `proof` hides the function.
  const Bytes expected = MirrorPairCrypto::proof(pairKey, binding, proof.attempt);
  return platform::constantTimeEqual(expected, proof.proof);
}

Bytes randomBytes(std::size_t count) {
  Bytes bytes;
  bytes.reserve(count);
  // Rejecting zeros keeps every byte uniform over 1-255; draw a little more
  // than needed so one refill is usually enough.
  while (bytes.size() < count) {
    const std::size_t missing = count - bytes.size();
    // For 32 missing bytes this draws 32 + 0 + 1 = 33, for 128 it draws 128 + 2 + 1 = 131. The
    // size check below drops any surplus.
    for (const std::uint8_t byte : platform::randomBytes(missing + missing / 64 + 1)) {
      if (byte != 0 && bytes.size() < count) bytes.push_back(byte);
    }
  }
  return bytes;
}

}  // namespace velmoria::MirrorPairCrypto
