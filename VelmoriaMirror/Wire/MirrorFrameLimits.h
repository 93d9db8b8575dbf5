#pragma once

#include <cstdint>
#include <optional>

namespace velmoria {

// The largest length field (type byte plus payload) a frame may carry, by
// type byte. A frame whose length passes it is malformed.
struct MirrorFrameLimits final {
  MirrorFrameLimits() = delete;

  // The largest clipboard frame (types 8 to 11): type, id, result byte, a
  // 9-byte chunk header and 16,384 chunk bytes.
  static constexpr std::uint32_t clipboardBound = 16'399;

  // The protocol's own limit of the listed types 5, 12 and 16 to 25; none
  // for every other type.
  static std::optional<std::uint32_t> listed(std::uint8_t type);

  // The bound every received frame of `type` is checked against: the listed
  // limit, the clipboard bound, or this side's cap for the types the
  // protocol leaves open (video, frameAck, input and unknown types).
  static std::uint32_t maxLength(std::uint8_t type);
};

}  // namespace velmoria
