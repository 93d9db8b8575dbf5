#pragma once

#include "VelmoriaMirrorViewer/tests/support/HevcTestStream.h"

namespace velmoria::sessiontest {

// Encoded once per test program, on first use: 320x240 with key frames at 0
// and 8 (12 frames), and 256x192 with a key frame at 0 (4 frames).
const viewertest::HevcTestStream& smallStream();
const viewertest::HevcTestStream& otherSizeStream();

}  // namespace velmoria::sessiontest
