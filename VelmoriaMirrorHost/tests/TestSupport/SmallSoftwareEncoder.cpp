/*
 * Builds a `MirrorEncoder` with hardware disallowed and x265 given no worker pools and a single
 * frame thread, which keeps its thread count low.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/SmallSoftwareEncoder.h"

#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"

namespace velmoria::hosttest {

std::shared_ptr<MirrorHostEncoding> smallSoftwareEncoder(const MirrorEncoderSettings& settings) {
  MirrorEncoder::Options options;
  options.allowHardware = false;
  options.softwareParams = "pools=none:frame-threads=1";
  return std::make_shared<MirrorEncoder>(settings, options);
}

}  // namespace velmoria::hosttest
