#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"

namespace velmoria::hosttest {

// The encoder a test can afford: libx265 alone, one thread.
std::shared_ptr<MirrorHostEncoding> smallSoftwareEncoder(const MirrorEncoderSettings& settings);

}  // namespace velmoria::hosttest
