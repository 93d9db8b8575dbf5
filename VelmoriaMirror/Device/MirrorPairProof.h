#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// What a paired viewer attaches to its introduction to prove it holds the
// pair key: the pair identifier (16 bytes), the attempt stamp (8 bytes,
// milliseconds since 1970 big-endian) and the HMAC proof (32 bytes).
struct MirrorPairProof {
  Bytes pair;
  Bytes attempt;
  Bytes proof;

  bool isWellFormed() const { return pair.size() == 16 && attempt.size() == 8 && proof.size() == 32; }

  bool operator==(const MirrorPairProof&) const = default;
};

}  // namespace velmoria
