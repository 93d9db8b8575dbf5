#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/EncodedAccessUnit.h"

namespace velmoria::platform::hevc {

// NAL unit types that decide how a picture travels.
inline constexpr int vpsNal = 32;
inline constexpr int spsNal = 33;
inline constexpr int ppsNal = 34;

// The type of a NAL unit (its header's six type bits), or -1 when empty.
int nalType(ByteView nal);

// True for the types of an intra random access point (BLA, IDR, CRA: 16-21),
// where a decoder can start.
bool isRandomAccessPoint(int type);

// The NAL units of an Annex B byte stream, without start codes and without
// trailing zero bytes. Bytes before the first start code are ignored.
std::vector<ByteView> splitAnnexB(ByteView stream);

// One Annex B access unit as an encoder gives it: the picture's `stream`,
// and the encoder's global `headers` (Annex B parameter sets; may be empty).
struct AnnexBAccessUnit {
  ByteView stream = {};
  ByteView headers = {};
};

// The wire form of one Annex B access unit. A picture with a random access
// point is a key frame and takes its VPS, SPS and PPS from the access unit,
// else from the global headers; a key frame without all three is none.
// Parameter sets found in a key frame's access unit are not repeated in its
// data.
std::optional<EncodedAccessUnit> accessUnitFromAnnexB(AnnexBAccessUnit input);

// The texts of the unregistered user-data SEI messages in a frame's wire-form
// `data` (length-prefixed NAL units), each up to its first zero byte.
// Encoders put their name and settings there (x265: "... options: ...").
std::vector<std::string> userDataTexts(ByteView data);

// Annex B from the wire form (parameter sets, then the length-prefixed NAL
// units of `data`), ready for a decoder; none when a length runs past the end
// of `data` or a NAL unit is empty.
std::optional<Bytes> annexBFromWire(const std::vector<Bytes>& parameterSets, ByteView data);

}  // namespace velmoria::platform::hevc
