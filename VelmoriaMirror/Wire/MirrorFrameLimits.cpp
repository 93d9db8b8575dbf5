#include "VelmoriaMirror/Wire/MirrorFrameLimits.h"

#include <array>
#include <utility>

namespace velmoria {

namespace {

// The protocol's limits, as (type, largest length field).
constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 12> listedLimits{{
    {5, 256},     // introduction / keyFrameRequest
    {12, 1'024},  // displays
    {16, 65},     // pairing offer
    {17, 49},     // pairing accept
    {18, 1'024},  // pairing addresses
    {19, 1},      // pairing busy
    {20, 1},      // pairing unpair
    {21, 1'024},  // pairing stored
    {22, 2},      // control
    {23, 1},      // takeControl
    {24, 7},      // volume
    {25, 16},     // pairing form
}};

// Caps for the types the protocol leaves unbounded, so that a peer cannot
// make us buffer up to 4 GiB before its frame can be judged.
//
// Video: the host captures with a long edge of at most 5,120 pixels (sharp
// quality; 3,072 by default) and encodes HEVC Main, 8-bit 4:2:0. Even an
// uncompressed 5,120 x 5,120 picture is 39.3 MB, and a frame at the
// configured bit rates is far smaller (a key frame at 20 Mbit/s stays
// around a megabyte), so 64 MiB admits every frame the encoder can give.
constexpr std::uint32_t videoCap = 64u * 1024 * 1024;
// frameAck: the largest payload read is the 6-byte clipboard capability;
// anything else of this type is only dropped, so a small cap is generous.
constexpr std::uint32_t frameAckCap = 1'024;
// Input: the largest event is text, which the host cuts to 256 characters;
// this leaves 256 bytes for each of them (long grapheme clusters included).
constexpr std::uint32_t inputCap = 64u * 1024;
// Unknown types are buffered only to be skipped.
constexpr std::uint32_t unknownCap = 64u * 1024;

static_assert(frameAckCap >= 7, "must admit the capability frame");
static_assert(inputCap >= 18, "must admit every fixed-size input event");

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  table.fill(unknownCap);
  table[1] = videoCap;
  table[6] = frameAckCap;
  table[7] = inputCap;
  for (std::uint8_t type = 8; type <= 11; ++type) table[type] = MirrorFrameLimits::clipboardBound;
  for (const auto& [type, limit] : listedLimits) table[type] = limit;
  return table;
}

// Built at compile time: the lookup is one index on the type byte.
constexpr std::array<std::uint32_t, 256> maxLengths = makeTable();

}  // namespace

std::optional<std::uint32_t> MirrorFrameLimits::listed(std::uint8_t type) {
  for (const auto& [listedType, limit] : listedLimits) {
    if (listedType == type) return limit;
  }
  return std::nullopt;
}

std::uint32_t MirrorFrameLimits::maxLength(std::uint8_t type) {
  return maxLengths[type];
}

}  // namespace velmoria
