#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaPlatform/Capture/CapturePacer.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"
#include "support/VideoTestPictures.h"

extern "C" {
#include <libavutil/error.h>
}

// libx265 3.5 keeps a few small allocations of every encoder it opens
// (parameter strings, loop-filter state); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libx265.so\n";
}

namespace velmoria {
namespace {

MirrorEncoder::Settings smallSettings() {
  return {320, 240, 30, 3'000'000, true};
}

MirrorEncoder::Options testOptions() {
  MirrorEncoder::Options options;
  options.allowHardware = false;  // the same encoder everywhere the tests run
  options.softwareParams = "pools=none";
  return options;
}

// Collects what the encoder hands back, and on which thread. The handlers
// hold what they collect: a frame the encoder still finishes after the test
// let go of its results lands there, not in freed memory.
class Results {
 public:
  MirrorHostEncoding::Handler handler(int index) const {
    return [shared = shared_, index](std::optional<MirrorEncodedFrame> frame) {
      std::lock_guard lock(shared->mutex);
      shared->entries.push_back({index, std::move(frame), std::this_thread::get_id()});
      shared->changed.notify_all();
    };
  }

  struct Entry {
    int index;
    std::optional<MirrorEncodedFrame> frame;
    std::thread::id thread;
  };

  // The next result in arrival order; a result of index -1 when none came.
  Entry next() {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return !shared_->entries.empty(); })) {
      shared_->entries.push_back({-1, std::nullopt, {}});
    }
    Entry entry = std::move(shared_->entries.front());
    shared_->entries.pop_front();
    return entry;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> entries;
  };
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

bool hasIdrSlice(const Bytes& data) {
  const auto stream = platform::hevc::annexBFromWire({}, data);
  if (!stream) return false;
  for (const auto& unit : platform::hevc::splitAnnexB(*stream)) {
    const int type = platform::hevc::nalType(unit);
    if (type == 19 || type == 20) return true;
  }
  return false;
}

// A short stream: results arrive in order on the encoder's own thread; the
// first frame and every forced frame are IDR key frames with VPS, SPS and
// PPS, the others delta frames without parameter sets; the stream decodes
// from the wire form to the pictures that went in.
TEST(EncoderTests, EncodesAStreamThatDecodesToTheSamePictures) {
  MirrorEncoder encoder(smallSettings(), testOptions());
  Results results;
  platform::VideoDecoder decoder;
  const auto forced = [](int i) { return i == 6 || i == 13; };

  for (int i = 0; i < 18; ++i) {
    auto picture = testing::movingPicture(320, 240, i);
    encoder.encode(picture, platform::MediaTime{i + 1, 30}, forced(i), results.handler(i));
    // One frame in the encoder at a time, as the host session does it.
    auto result = results.next();
    ASSERT_EQ(result.index, i);
    EXPECT_NE(result.thread, std::this_thread::get_id());
    ASSERT_TRUE(result.frame) << "frame " << i;
    const MirrorEncodedFrame& frame = *result.frame;

    const bool key = i == 0 || forced(i);
    EXPECT_EQ(frame.isKeyFrame, key) << "frame " << i;
    if (key) {
      ASSERT_EQ(frame.parameterSets.size(), 3u) << "frame " << i;
      EXPECT_EQ(platform::hevc::nalType(frame.parameterSets[0]), platform::hevc::vpsNal);
      EXPECT_EQ(platform::hevc::nalType(frame.parameterSets[1]), platform::hevc::spsNal);
      EXPECT_EQ(platform::hevc::nalType(frame.parameterSets[2]), platform::hevc::ppsNal);
      EXPECT_TRUE(hasIdrSlice(frame.data)) << "frame " << i;
    } else {
      EXPECT_TRUE(frame.parameterSets.empty()) << "frame " << i;
    }

    auto decoded = decoder.decode(frame.parameterSets, frame.data);
    ASSERT_TRUE(decoded) << "frame " << i;
    ASSERT_EQ(decoded->width, 320);
    ASSERT_EQ(decoded->height, 240);
    const Bytes bgra = platform::YuvToBgra().convert(*decoded);
    EXPECT_LT(testing::meanDifferenceFromMoving(320, 240, i, bgra.data(),
                                                static_cast<std::size_t>(decoded->width) * 4),
              4.0)
        << "frame " << i;
  }
}

TEST(EncoderTests, SeveralQueuedFramesComeBackInOrder) {
  MirrorEncoder encoder(smallSettings(), testOptions());
  Results results;
  for (int i = 0; i < 5; ++i) {
    encoder.encode(testing::movingPicture(320, 240, i), platform::MediaTime{i + 1, 30}, false,
                   results.handler(i));
  }
  for (int i = 0; i < 5; ++i) {
    auto result = results.next();
    EXPECT_EQ(result.index, i);
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(result.frame->isKeyFrame, i == 0);
  }
}

TEST(EncoderTests, RefusedSettingsReportTheirStepAndStatus) {
  struct Case {
    const char* name;
    MirrorEncoder::Settings settings;
    std::string step;
    std::int32_t status;
  };
  const Case cases[] = {
      {"no width", {0, 240, 30, 3'000'000, true}, "create", -EINVAL},
      {"no frame rate", {320, 240, 0, 3'000'000, true}, "set framerate", -EINVAL},
      {"negative bit rate", {320, 240, 30, -5, true}, "set b", -ERANGE},
      {"odd width", {321, 240, 30, 3'000'000, true}, "prepare", AVERROR_INVALIDDATA},
  };
  for (const auto& c : cases) {
    try {
      MirrorEncoder encoder(c.settings, testOptions());
      ADD_FAILURE() << c.name << ": made an encoder";
    } catch (const MirrorEncoder::EncoderError& error) {
      EXPECT_EQ(error.step, c.step) << c.name;
      EXPECT_EQ(error.status, c.status) << c.name;
      EXPECT_EQ(error.description(), c.step + ": " + std::to_string(c.status)) << c.name;
    }
  }
}

TEST(EncoderTests, OnlyFramesOfItsSizeAndFormatCanBeSubmitted) {
  MirrorEncoder encoder(smallSettings(), testOptions());
  Results results;
  const platform::PixelBufferRef frames[] = {
      nullptr,
      platform::PixelBuffer::create(platform::PixelFormat::bgrx, 320, 240),
      testing::movingPicture(320, 256, 0),
  };
  for (const auto& frame : frames) {
    try {
      encoder.encode(frame, platform::MediaTime{1, 30}, false, results.handler(0));
      ADD_FAILURE() << "submitted a frame it cannot take";
    } catch (const MirrorEncoder::EncoderError& error) {
      EXPECT_EQ(error.step, "encode");
      EXPECT_EQ(error.status, -EINVAL);
    }
  }
}

TEST(EncoderTests, ChoiceIsLoggedAndSoftwareCapsTheLongEdge) {
  std::vector<std::string> lines;
  auto capture = std::make_optional<testsupport::ScopedLogSink>(
      [&](platform::LogLevel, std::string_view module, std::string_view line) {
        lines.push_back(std::string(module) + ": " + std::string(line));
      });
  const auto choice = MirrorEncoder::choose(smallSettings(), testOptions());
  MirrorEncoder encoder(smallSettings(), testOptions());
  capture.reset();
  EXPECT_EQ(choice.codecName, "libx265");
  EXPECT_EQ(choice.maxLongEdge(), 1920);
  EXPECT_EQ(encoder.codecName(), "libx265");
  EXPECT_EQ(encoder.choice().kind, MirrorEncoder::Choice::Kind::software);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines.back(),
      "video: HEVC encoder libx265 (software; captures are capped at 1920 pixels on the long edge), for "
      "320x240 at 30 fps");
}

// While the encoder works on a captured frame it tells the frame's capture,
// whose next grab is timed by it.
TEST(EncoderTests, TellsTheCaptureHowLongItWorksOnAFrame) {
  MirrorEncoder encoder(smallSettings(), testOptions());
  Results results;
  auto pacer =
      std::make_shared<platform::CapturePacer>(std::chrono::steady_clock::now(), std::chrono::seconds(1));
  ASSERT_EQ(pacer->consumerWork(), std::chrono::seconds(1)) << "one interval until measured";
  auto frame = testing::movingPicture(320, 240, 0);
  frame->setCaptureInfo({std::chrono::steady_clock::now(), {}, {}, pacer});
  const auto before = std::chrono::steady_clock::now();
  encoder.encode(frame, platform::MediaTime{1, 30}, false, results.handler(0));
  ASSERT_TRUE(results.next().frame);
  const auto elapsed = std::chrono::steady_clock::now() - before;
  EXPECT_GT(pacer->consumerWork().count(), 0);
  EXPECT_LE(pacer->consumerWork(), elapsed);
}

// Releasing the encoder with frames still queued neither crashes nor calls
// back into a handler after the release returned.
TEST(EncoderTests, ReleasingWithFramesQueuedIsSafe) {
  auto results = std::make_shared<Results>();
  std::atomic<bool> released{false};
  std::atomic<int> lateCalls{0};
  {
    MirrorEncoder encoder(smallSettings(), testOptions());
    for (int i = 0; i < 6; ++i) {
      encoder.encode(testing::movingPicture(320, 240, i), platform::MediaTime{i + 1, 30}, false,
                     [&, results](const std::optional<MirrorEncodedFrame>&) {
                       if (released) ++lateCalls;
                     });
    }
  }
  released = true;
  EXPECT_EQ(lateCalls, 0);
}

}  // namespace
}  // namespace velmoria
