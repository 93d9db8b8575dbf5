#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"
#include "support/TestPicture.h"

// libx265 3.5 keeps a few small allocations of every encoder it opens
// (parameter strings, loop-filter state); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libx265.so\n";
}

namespace velmoria::platform {
namespace {

using testing::movingPicture;

VideoEncoderConfig smallConfig() {
  VideoEncoderConfig config;
  config.width = 320;
  config.height = 240;
  config.framesPerSecond = 30;
  config.bitsPerSecond = 3'000'000;
  config.allowHardware = false;
  config.softwareParams = "pools=none:frame-threads=1";
  return config;
}

std::vector<int> nalTypes(ByteView data) {
  std::vector<int> types;
  const auto stream = hevc::annexBFromWire({}, data);
  if (stream) {
    for (const auto& unit : hevc::splitAnnexB(*stream)) types.push_back(hevc::nalType(unit));
  }
  return types;
}

bool hasIdrSlice(ByteView data) {
  for (int type : nalTypes(data)) {
    if (type == 19 || type == 20) return true;
  }
  return false;
}

TEST(VideoCodecTests, SoftwareEncoderIsChosenAndLogged) {
  std::vector<std::string> lines;
  auto encoder = VideoEncoder::open(smallConfig(), [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(encoder->codecName(), "libx265");
  EXPECT_FALSE(encoder->isHardware());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "HEVC encoder libx265 (software) 320x240");
}

// Each picture comes out before the next goes in; the first and every forced
// picture are IDR pictures with VPS, SPS, PPS; the rest are delta frames; the
// decoded pictures match the originals and declare BT.709 limited range.
TEST(VideoCodecTests, EncodesOnePacketPerPictureWithKeyFramesOnlyWhenAsked) {
  auto encoder = VideoEncoder::open(smallConfig());
  VideoDecoder decoder;
  const std::vector<int> forced{9, 17};
  std::vector<EncodedAccessUnit> units;
  for (int i = 0; i < 24; ++i) {
    const auto picture = movingPicture(320, 240, i);
    const bool force = std::find(forced.begin(), forced.end(), i) != forced.end();
    auto unit = encoder->encode(picture.view(), MediaTime{i + 1, 30}, force);
    ASSERT_TRUE(unit) << "picture " << i;
    const bool expectKey = i == 0 || force;
    EXPECT_EQ(unit->isKeyFrame, expectKey) << "picture " << i;
    if (expectKey) {
      ASSERT_EQ(unit->parameterSets.size(), 3u);
      EXPECT_EQ(hevc::nalType(unit->parameterSets[0]), hevc::vpsNal);
      EXPECT_EQ(hevc::nalType(unit->parameterSets[1]), hevc::spsNal);
      EXPECT_EQ(hevc::nalType(unit->parameterSets[2]), hevc::ppsNal);
      EXPECT_TRUE(hasIdrSlice(unit->data)) << "picture " << i;
    } else {
      EXPECT_TRUE(unit->parameterSets.empty());
      EXPECT_FALSE(hasIdrSlice(unit->data));
    }
    for (int type : nalTypes(unit->data)) {
      EXPECT_NE(type, hevc::vpsNal);
      EXPECT_NE(type, hevc::spsNal);
      EXPECT_NE(type, hevc::ppsNal);
    }

    auto decoded = decoder.decode(unit->parameterSets, unit->data);
    ASSERT_TRUE(decoded) << "picture " << i << " gave no picture at once";
    ASSERT_EQ(decoded->width, 320);
    ASSERT_EQ(decoded->height, 240);
    EXPECT_LT(testing::meanDifference(picture, decoded->bgra.data(), decoded->stride), 4.0)
        << "picture " << i;
    EXPECT_EQ(decoded->colourPrimaries, 1);
    EXPECT_EQ(decoded->transferCharacteristics, 1);
    EXPECT_EQ(decoded->matrixCoefficients, 1);
    EXPECT_FALSE(decoded->fullRange);
    units.push_back(std::move(*unit));
  }

  // A forced key frame is a true start point: a fresh decoder begins there.
  VideoDecoder late;
  for (std::size_t i = 17; i < units.size(); ++i) {
    auto decoded = late.decode(units[i].parameterSets, units[i].data);
    ASSERT_TRUE(decoded);
    EXPECT_LT(testing::meanDifference(movingPicture(320, 240, static_cast<int>(i)), decoded->bgra.data(),
                                      decoded->stride),
              4.0);
  }
}

TEST(VideoCodecTests, PicturesOfAnotherSizeAreScaledToTheEncoderSize) {
  auto encoder = VideoEncoder::open(smallConfig());
  VideoDecoder decoder;
  const auto big = movingPicture(640, 480, 0);
  auto unit = encoder->encode(big.view(), MediaTime{1, 30}, false);
  ASSERT_TRUE(unit);
  auto decoded = decoder.decode(unit->parameterSets, unit->data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 320);
  EXPECT_EQ(decoded->height, 240);
}

TEST(VideoCodecTests, RefusedSettingsNameTheirStep) {
  struct Case {
    const char* name;
    void (*change)(VideoEncoderConfig&);
    std::string step;
  };
  const Case cases[] = {
      {"no width", [](VideoEncoderConfig& c) { c.width = 0; }, "create"},
      {"negative height", [](VideoEncoderConfig& c) { c.height = -2; }, "create"},
      {"no frame rate", [](VideoEncoderConfig& c) { c.framesPerSecond = 0; }, "set framerate"},
      {"negative bit rate", [](VideoEncoderConfig& c) { c.bitsPerSecond = -1; }, "set b"},
      {"frame too large", [](VideoEncoderConfig& c) { c.width = c.height = 100'000; }, "create"},
      {"odd width", [](VideoEncoderConfig& c) { c.width = 321; }, "prepare"},
  };
  for (const auto& c : cases) {
    auto config = smallConfig();
    c.change(config);
    try {
      VideoEncoder::open(config);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const VideoError& error) {
      EXPECT_EQ(error.step(), c.step) << c.name;
      EXPECT_LT(error.status(), 0) << c.name;
    }
  }
}

TEST(VideoCodecTests, EmptyPictureIsRefused) {
  auto encoder = VideoEncoder::open(smallConfig());
  try {
    encoder->encode(BgraImage{}, MediaTime{1, 30}, false);
    ADD_FAILURE() << "encoded an empty picture";
  } catch (const VideoError& error) {
    EXPECT_EQ(error.step(), "encode");
  }
}

TEST(VideoCodecTests, DecoderRefusesMalformedAndUndecodableFrames) {
  VideoDecoder decoder;
  EXPECT_THROW(decoder.decode({}, Bytes{0, 0, 0, 9, 1}), VideoError);

  // A delta frame with no key frame before it gives nothing, or a refusal,
  // but never a picture.
  auto encoder = VideoEncoder::open(smallConfig());
  encoder->encode(movingPicture(320, 240, 0).view(), MediaTime{1, 30}, false);
  auto delta = encoder->encode(movingPicture(320, 240, 1).view(), MediaTime{2, 30}, false);
  ASSERT_TRUE(delta);
  ASSERT_FALSE(delta->isKeyFrame);
  try {
    EXPECT_FALSE(decoder.decode(delta->parameterSets, delta->data));
  } catch (const VideoError& error) {
    EXPECT_EQ(error.step(), "decode");
  }
}

}  // namespace
}  // namespace velmoria::platform
