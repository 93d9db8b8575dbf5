#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/BgraImage.h"

namespace velmoria::platform::testing {

// A BGRA picture owned by a test.
struct TestPicture {
  int width = 0;
  int height = 0;
  Bytes pixels;  // rows packed

  BgraImage view() const { return {pixels.data(), width, height, width * 4}; }
};

// Smooth colour gradients with a bright block that moves with `frame`: easy
// to encode well, and every frame differs.
TestPicture movingPicture(int width, int height, int frame);

// Mean absolute difference per colour channel (blue, green, red) of two
// pictures of one size, rows `stride` bytes apart in `other`.
double meanDifference(const TestPicture& picture, const std::uint8_t* other, int otherStride);

}  // namespace velmoria::platform::testing
