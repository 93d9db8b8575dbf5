#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One decoded picture as BGRA pixels (rows `stride` bytes apart, top row
// first) with the colour description its stream declared. The colour codes
// are those of ISO/IEC 23091-2 (1 = BT.709, 2 = unspecified).
struct DecodedPicture {
  int width = 0;
  int height = 0;
  int stride = 0;
  Bytes bgra;
  bool isKeyFrame = false;
  int colourPrimaries = 2;
  int transferCharacteristics = 2;
  int matrixCoefficients = 2;
  bool fullRange = false;
};

}  // namespace velmoria::platform
