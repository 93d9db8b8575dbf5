#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"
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
  config.softwareParams = "pools=none";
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

// Collects what the log writer is given while it lives.
class LogLines {
 public:
  LogLines()
      : sink_([this](LogLevel, std::string_view module, std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.push_back(std::string(module) + ": " + std::string(line));
        }) {}
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  testsupport::ScopedLogSink sink_;
};

// The hardware encoders come first, VA-API before NVIDIA; whichever this
// machine has, those tried before the chosen one are named with the reason,
// in order, and the choice is logged.
TEST(VideoCodecTests, EncodersAreTriedInOrderAndTheChoiceIsLogged) {
  LogLines log;
  auto config = smallConfig();
  config.allowHardware = true;
  auto encoder = VideoEncoder::open(config);
  const VideoEncoderChoice& choice = encoder->choice();
  switch (choice.kind) {
    case VideoEncoderChoice::Kind::vaapi:
      EXPECT_EQ(choice.codecName, "hevc_vaapi");
      EXPECT_FALSE(choice.device.empty());
      EXPECT_EQ(choice.maxLongEdge(), std::nullopt);
      break;
    case VideoEncoderChoice::Kind::nvenc:
      EXPECT_EQ(choice.codecName, "hevc_nvenc");
      ASSERT_GE(choice.passedOver.size(), 1u);
      EXPECT_EQ(choice.passedOver.back().rfind("hevc_vaapi", 0), 0u);
      break;
    case VideoEncoderChoice::Kind::software:
      EXPECT_EQ(choice.codecName, "libx265");
      ASSERT_GE(choice.passedOver.size(), 2u);
      EXPECT_EQ(choice.passedOver.front().rfind("hevc_vaapi", 0), 0u);
      EXPECT_EQ(choice.passedOver.back().rfind("hevc_nvenc", 0), 0u);
      EXPECT_EQ(choice.maxLongEdge(), 1920);
      break;
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "video: " + choice.description() + ", for 320x240 at 30 fps");

  auto software = VideoEncoder::probe(smallConfig());
  EXPECT_EQ(software.codecName, "libx265");
  EXPECT_TRUE(software.passedOver.empty());
  EXPECT_EQ(software.description(),
            "HEVC encoder libx265 (software; captures are capped at 1920 pixels on the long edge)");
}

// What libx265 reports it runs with (its settings message in the first key
// frame): one frame thread, one slice, wavefront rows, no B-frames and no
// lookahead; 16 × 16 coding tree units up to level 4.1's picture size and
// 32 × 32 above it; chroma location 0 in the VUI. (Wavefront rows need a
// thread pool, so this test gives x265 a small one.)
TEST(VideoCodecTests, SoftwareEncoderRunsWithOneFrameInFlight) {
  struct Case {
    int width, height;
    const char* ctu;
  };
  for (const Case& c : {Case{320, 240, "ctu=16"}, Case{2048, 1120, "ctu=32"}}) {
    SCOPED_TRACE(c.ctu);
    auto config = smallConfig();
    config.width = c.width;
    config.height = c.height;
    config.softwareParams = "pools=2:info=1";
    auto encoder = VideoEncoder::open(config);
    auto unit = encoder->encode(movingPicture(c.width, c.height, 0).yuv(), MediaTime{1, 30}, false);
    ASSERT_TRUE(unit);
    std::string options;
    for (const auto& text : hevc::userDataTexts(unit->data)) {
      if (const auto at = text.find("options: "); at != std::string::npos)
        options = " " + text.substr(at + 9) + " ";
    }
    ASSERT_FALSE(options.empty()) << "no settings message";
    for (const char* wanted :
         {" frame-threads=1 ", " wpp ", " slices=1 ", " bframes=0 ", " rc-lookahead=0 ", " no-open-gop ",
          " rd=1 ", " chromaloc=1 chromaloc-top=0 chromaloc-bottom=0 ", " colormatrix=1 ", " range=0 "}) {
      EXPECT_NE(options.find(wanted), std::string::npos) << wanted << " in" << options;
    }
    EXPECT_NE(options.find(std::string(" ") + c.ctu + " "), std::string::npos) << options;
  }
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
    auto unit = encoder->encode(picture.yuv(), MediaTime{i + 1, 30}, force);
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
    EXPECT_LT(testing::meanDifference(picture, YuvToBgra().convert(*decoded).data(), decoded->width * 4), 4.0)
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
    EXPECT_LT(testing::meanDifference(movingPicture(320, 240, static_cast<int>(i)),
                                      YuvToBgra().convert(*decoded).data(), decoded->width * 4),
              4.0);
  }
}

// The encoder reads the picture's planes in place and lets go of them once
// it has: the owner is held only while the picture is being encoded.
TEST(VideoCodecTests, PlanesAreReadInPlaceAndReleasedAfterTheEncode) {
  auto encoder = VideoEncoder::open(smallConfig());
  auto picture = movingPicture(320, 240, 3).yuv();
  std::weak_ptr<const void> owner = picture.owner;
  EXPECT_EQ(owner.use_count(), 1);
  ASSERT_TRUE(encoder->encode(picture, MediaTime{1, 30}, false));
  EXPECT_EQ(owner.use_count(), 1) << "the encoder kept a reference";
}

TEST(VideoCodecTests, RefusedSettingsAndPicturesNameTheirStep) {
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

  auto encoder = VideoEncoder::open(smallConfig());
  VideoPicture noPlanes;
  noPlanes.width = 320;
  noPlanes.height = 240;
  for (const VideoPicture& picture : {VideoPicture{}, noPlanes, movingPicture(640, 480, 0).yuv()}) {
    try {
      encoder->encode(picture, MediaTime{1, 30}, false);
      ADD_FAILURE() << "encoded a " << picture.width << "x" << picture.height << " picture";
    } catch (const VideoError& error) {
      EXPECT_EQ(error.step(), "encode");
    }
  }
}

TEST(VideoCodecTests, DecoderRefusesMalformedAndUndecodableFrames) {
  VideoDecoder decoder;
  EXPECT_THROW(decoder.decode({}, Bytes{0, 0, 0, 9, 1}), VideoError);

  // A delta frame with no key frame before it gives nothing, or a refusal,
  // but never a picture.
  auto encoder = VideoEncoder::open(smallConfig());
  encoder->encode(movingPicture(320, 240, 0).yuv(), MediaTime{1, 30}, false);
  auto delta = encoder->encode(movingPicture(320, 240, 1).yuv(), MediaTime{2, 30}, false);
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
