/*
 * Draws a synthetic moving picture, encodes a run of such pictures to HEVC, and measures how far a
 * decoded picture strays from its source. encodeTestStream() keeps each source picture under the
 * same index as its encoded frame, so a test can compare the two with meanDifference().
 * firstSliceAt() works on one sample's bytes, walking its length-prefixed NAL units.
 */
#include "VelmoriaMirrorViewer/tests/support/HevcTestStream.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"
#include "VelmoriaPlatform/Video/tests/support/TestPicture.h"

namespace velmoria::viewertest {

Bytes movingPicture(int width, int height, int frame) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 4);
  // The modulus keeps the 40-pixel block inside larger pictures and wraps it to the start: at
  // width 320, frame 39 gives 273 and frame 40 gives 0. max() avoids a zero or negative modulus
  // for widths up to 40.
  const int blockX = (frame * 7) % std::max(1, width - 40);
  const int blockY = (frame * 5) % std::max(1, height - 40);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool block = x >= blockX && x < blockX + 40 && y >= blockY && y < blockY + 40;
      p[0] = block ? 240 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = block ? 240 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = block ? 40 : static_cast<std::uint8_t>(((x + y + frame * 3) / 4) % 256);
      p[3] = 255;
    }
  }
  return pixels;
}

HevcTestStream encodeTestStream(int width, int height, int count, const std::vector<int>& keyFrames) {
  platform::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  config.framesPerSecond = 30;
  config.bitsPerSecond = 3'000'000;
  config.allowHardware = false;
  config.softwareParams = "pools=none:frame-threads=1";
  auto encoder = platform::VideoEncoder::open(config);

  HevcTestStream stream{width, height, {}, {}};
  for (int i = 0; i < count; ++i) {
    stream.pictures.push_back(movingPicture(width, height, i));
    const bool key = std::find(keyFrames.begin(), keyFrames.end(), i) != keyFrames.end();
    const platform::testing::TestPicture source{width, height, stream.pictures.back()};
    auto unit = encoder->encode(source.yuv(), platform::MediaTime{i + 1, 30}, key);
    // A skipped frame would shift the later indexes and break the pairing of pictures with frames.
    if (!unit) throw std::runtime_error("the encoder gave no frame");
    stream.frames.push_back(
        MirrorVideoFrame{unit->isKeyFrame, std::move(unit->parameterSets), std::move(unit->data)});
  }
  return stream;
}

std::size_t firstSliceAt(const Bytes& sample) {
  std::size_t at = 0;
  while (at + 5 <= sample.size()) {
    const std::size_t length = (std::size_t{sample[at]} << 24) | (std::size_t{sample[at + 1]} << 16) |
                               (std::size_t{sample[at + 2]} << 8) | sample[at + 3];
    // HEVC slice types lie below 32, parameter sets and SEI from 32 up. A leading parameter set of
    // length 3 moves `at` from 0 to 7.
    if (platform::hevc::nalType(ByteView(sample).subspan(at + 4, 1)) < 32) return at;
    at += 4 + length;
  }
  throw std::runtime_error("no slice in the sample");
}

double meanDifference(const Bytes& source, int width, int height, const platform::DecodedPicture& decoded) {
  // 255 is the largest difference a channel can have, so a wrong size fails a check against any
  // smaller limit.
  if (decoded.width != width || decoded.height != height) return 255;
  const Bytes converted = platform::YuvToBgra().convert(decoded);
  double total = 0;
  for (std::size_t i = 0; i < source.size(); i += 4) {
    // Alpha is left out, hence the divisor of three: one channel off by 3 in each pixel gives 1.0.
    for (std::size_t c = 0; c < 3; ++c) total += std::abs(int{source[i + c]} - int{converted[i + c]});
  }
  return total / (3.0 * width * height);
}

}  // namespace velmoria::viewertest
