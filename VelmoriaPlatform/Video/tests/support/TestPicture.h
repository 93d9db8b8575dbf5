#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/VideoPicture.h"

namespace velmoria::platform::testing {

// A BGRA picture owned by a test.
struct TestPicture {
  int width = 0;
  int height = 0;
  Bytes pixels;  // rows packed

  // The picture as an encoder takes it: 4:2:0, BT.709 limited range, each
  // chroma sample from the left column of its pair, between its two rows;
  // worked out here by the book, independently of the capture's converter.
  VideoPicture yuv() const;
};

// Smooth colour gradients with a bright block that moves with `frame`: easy
// to encode well, and every frame differs.
TestPicture movingPicture(int width, int height, int frame);

// Mean absolute difference per colour channel (blue, green, red) of two
// pictures of one size, rows `stride` bytes apart in `other`.
double meanDifference(const TestPicture& picture, const std::uint8_t* other, int otherStride);

}  // namespace velmoria::platform::testing
