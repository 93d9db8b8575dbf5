#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderPool.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"
#include "support/VideoTestPictures.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

MirrorEncoderSettings settingsOf(std::int32_t width, std::int32_t height) {
  return {width, height, 30, 3'000'000, true};
}

MirrorEncoderPool::Options poolOptions(std::chrono::milliseconds idleTimeout, std::int64_t maxIdlePixels) {
  MirrorEncoderPool::Options options;
  options.encoder.allowHardware = false;  // the same encoder everywhere the tests run
  options.encoder.softwareParams = "pools=none";
  options.idleTimeout = idleTimeout;
  options.maxIdlePixels = maxIdlePixels;
  return options;
}

// Encodes frame `index` of the moving picture and waits for its result.
std::optional<MirrorEncodedFrame> encodeOne(MirrorHostEncoding& encoder, int width, int height, int index) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::optional<MirrorEncodedFrame>> result;
  encoder.encode(testing::movingPicture(width, height, index), platform::MediaTime{index + 1, 30}, false,
                 [&](std::optional<MirrorEncodedFrame> frame) {
                   std::lock_guard lock(mutex);
                   result = std::move(frame);
                   done.notify_all();
                 });
  std::unique_lock lock(mutex);
  done.wait_for(lock, 20s, [&] { return result.has_value(); });
  return result ? *result : std::nullopt;
}

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A session's encoder waits for the next session of the same settings,
// whose stream starts afresh: an IDR key frame with its parameter sets,
// which a new decoder (a new viewer's) decodes to the picture that went in.
// A session of other settings gets an encoder of its own.
TEST(EncoderPoolTests, TheNextSessionOfTheSameSettingsTakesTheEncoderAndStartsWithAKeyFrame) {
  auto pool = MirrorEncoderPool::create(poolOptions(60s, std::int64_t{1920} * 1080));
  auto first = pool->take(settingsOf(320, 240));
  for (int i = 0; i < 3; ++i) {
    const auto frame = encodeOne(*first, 320, 240, i);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->isKeyFrame, i == 0);
  }
  EXPECT_EQ(pool->idleCount(), 0u);
  first.reset();
  EXPECT_EQ(pool->idleCount(), 1u) << "the encoder waits once its session let it go";

  auto other = pool->take(settingsOf(256, 192));
  EXPECT_EQ(pool->idleCount(), 1u) << "other settings take an encoder of their own";
  auto second = pool->take(settingsOf(320, 240));
  EXPECT_EQ(pool->idleCount(), 0u);

  platform::VideoDecoder decoder;
  for (int i = 3; i < 6; ++i) {
    const auto frame = encodeOne(*second, 320, 240, i);
    ASSERT_TRUE(frame);
    const bool first = i == 3;
    EXPECT_EQ(frame->isKeyFrame, first) << "frame " << i;
    EXPECT_EQ(frame->parameterSets.size(), first ? 3u : 0u) << "frame " << i;
    auto decoded = decoder.decode(frame->parameterSets, frame->data);
    ASSERT_TRUE(decoded) << "frame " << i;
    const Bytes bgra = platform::YuvToBgra().convert(*decoded);
    EXPECT_LT(testing::meanDifferenceFromMoving(320, 240, i, bgra.data(), std::size_t{320} * 4), 4.0)
        << "frame " << i;
  }
}

// Encoders over the limit of pixels close at once, the longest waiting
// first; the others close once nobody took them for the idle time; one still
// in use when the pool goes closes when its session lets it go.
TEST(EncoderPoolTests, EncodersNobodyTakesAreClosed) {
  auto pool = MirrorEncoderPool::create(poolOptions(300ms, std::int64_t{2} * 192 * 128));
  {
    std::vector<std::shared_ptr<MirrorHostEncoding>> sessions;
    for (int i = 0; i < 3; ++i) sessions.push_back(pool->take(settingsOf(192, 128)));
  }
  EXPECT_EQ(pool->idleCount(), 2u);
  EXPECT_TRUE(waitUntil([&] { return pool->idleCount() == 0; }));

  auto kept = pool->take(settingsOf(192, 128));
  std::weak_ptr<MirrorEncoderPool> watch = pool;
  pool.reset();
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(encodeOne(*kept, 192, 128, 0)) << "an encoder in use outlives its pool";
  kept.reset();
}

}  // namespace
}  // namespace velmoria
