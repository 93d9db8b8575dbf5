/*
 * Keeps secret bytes in one owned buffer whose every release goes through clear(): the destructor
 * and both assignments call it before the old buffer is dropped. Moves hand the buffer on and
 * leave the source empty.
 */
#include "VelmoriaPlatform/Crypto/SecretBytes.h"

#include <openssl/crypto.h>

#include <utility>

#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

namespace velmoria::platform {

SecretBytes::SecretBytes(Bytes&& bytes) noexcept : bytes_(std::move(bytes)) {}

SecretBytes::SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}

// If the copy's allocation throws, this value is already wiped and stays empty; the old secret is
// not restored.
SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // A fresh buffer of the right size, so that no reallocation leaves an
    // unwiped copy behind.
    clear();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() {
  clear();
}

void SecretBytes::clear() {
  // Wiping must come before the swap, which hands the buffer to a temporary that frees it at once.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  Bytes().swap(bytes_);
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
  return constantTimeEqual(a.bytes_, b.bytes_);
}

}  // namespace velmoria::platform
