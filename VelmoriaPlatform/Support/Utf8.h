#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// The one UTF-8 decoder of the system. Well-formed means RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence. An ill-formed stretch is one "maximal subpart" (Unicode 15,
// section 3.9): the longest start of a sequence that could still have
// become well-formed, or a single byte.

// One step of decoding: the scalar at the front of the input and the bytes
// it took, or (no scalar) the length of the ill-formed stretch there.
struct Utf8Step {
  std::optional<char32_t> scalar;
  std::size_t length = 0;
};

// The step at the front of `bytes`, which must not be empty.
Utf8Step decodeUtf8Step(ByteView bytes);

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// `bytes` read as UTF-8 with each ill-formed stretch replaced by U+FFFD. The
// result is always well-formed, and equals the input when that is.
std::string decodeLossy(ByteView bytes);
std::string decodeLossy(std::string_view text);

// Calls `visit` with each scalar of `utf8` in order; ill-formed stretches are
// skipped.
template <class Visit>
void forEachScalar(std::string_view utf8, Visit&& visit) {
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const Utf8Step step = decodeUtf8Step(bytes.subspan(index));
    if (step.scalar) visit(*step.scalar);
    index += step.length;
  }
}

}  // namespace velmoria::platform
