#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmoria {

// An owned byte string: keys, identifiers, frames, payloads.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace velmoria
