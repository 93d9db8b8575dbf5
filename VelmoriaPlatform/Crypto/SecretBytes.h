#pragma once

#include <cstddef>
#include <iosfwd>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// Key material: every key and pre-shared key the system holds. Its buffer is
// wiped (OPENSSL_cleanse) when the value goes, is assigned over or is
// cleared; a copy is a buffer of its own, wiped in its turn. It cannot be
// printed, streamed, written as JSON or turned into Bytes by accident: its
// bytes are read only through reveal(), and whoever copies them out owns
// (and wipes) that copy. Equality takes the same time wherever the first
// difference lies.
class SecretBytes {
 public:
  SecretBytes() = default;
  // Takes the buffer over: nothing of it stays behind in `bytes`.
  explicit SecretBytes(Bytes&& bytes) noexcept;
  // Copies `bytes`; the caller's copy stays the caller's to wipe.
  explicit SecretBytes(ByteView bytes);

  SecretBytes(const SecretBytes& other);
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  ByteView reveal() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Wipes the bytes and leaves the value empty.
  void clear();

  friend bool operator==(const SecretBytes& a, const SecretBytes& b);
  friend std::ostream& operator<<(std::ostream& out, const SecretBytes& secret) = delete;

 private:
  Bytes bytes_;
};

}  // namespace velmoria::platform
