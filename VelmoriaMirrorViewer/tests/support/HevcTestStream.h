#pragma once

#include <vector>

#include "VelmoriaMirror/Wire/MirrorVideoFrame.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

namespace velmoria::viewertest {

// Frames of a moving picture as a host sends them, with the pictures that
// went in.
struct HevcTestStream {
  int width = 0;
  int height = 0;
  std::vector<Bytes> pictures;  // packed BGRA, one per frame
  std::vector<MirrorVideoFrame> frames;
};

// Smooth gradients with a bright block that moves with `frame`, as packed
// BGRA: easy to encode well, and every frame differs.
Bytes movingPicture(int width, int height, int frame);

// `count` frames encoded by the project's encoder (x265 on one thread, the
// way tests run it); the first frame and those listed in `keyFrames` are key
// frames.
HevcTestStream encodeTestStream(int width, int height, int count, const std::vector<int>& keyFrames = {});

// Where the 4-byte length prefix of the first slice NAL unit of a sample
// stands; throws when the sample holds no slice.
std::size_t firstSliceAt(const Bytes& sample);

// Mean absolute difference per colour channel between a source picture and
// a decoded picture of the same size, converted to BGRA.
double meanDifference(const Bytes& source, int width, int height, const platform::DecodedPicture& decoded);

}  // namespace velmoria::viewertest
