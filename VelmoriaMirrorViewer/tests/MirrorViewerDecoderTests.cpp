#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VelmoriaMirrorViewer/tests/support/HevcTestStream.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaMirrorViewer/tests/support/TestPresentationSink.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

// libx265 3.5 keeps a few small allocations of every encoder it opens
// (parameter strings, loop-filter state); they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libx265.so\n";
}

namespace velmoria {
namespace {

using platform::DispatchQueue;
using viewertest::drain;
using viewertest::firstSliceAt;
using viewertest::HevcTestStream;
using viewertest::QueueHold;
using viewertest::Recorder;
using viewertest::TestPresentationSink;

const std::string keyFrameRequest = "key frame request";

std::string contentSize(int width, int height) {
  return "content size " + std::to_string(width) + "x" + std::to_string(height);
}

// A decoder as a viewer session drives it: frames handed in on the session's
// queue, callbacks and sink calls recorded.
struct DecoderHarness {
  DecoderHarness() {
    MirrorViewerDecoder::Options options;
    options.decoder.threads = 2;
    options.decoder.allowHardware = false;
    options.decodeQueue = decodeQueue;
    decoder = MirrorViewerDecoder::create(queue, sink, options);
    decoder->onKeyFrameRequest = [add = events.adder()] { add(keyFrameRequest); };
    decoder->onContentSize = [add = events.adder()](std::int32_t width, std::int32_t height) {
      add(contentSize(width, height));
    };
    // How many pictures the sink had when each frame was done with.
    decoder->onFrameFinished = [this] { finished.add(sink->shown().size()); };
  }
  ~DecoderHarness() {
    settle();
    decoder.reset();
  }

  void feed(MirrorVideoFrame frame) {
    queue->async(
        [decoder = decoder, frame = std::move(frame)]() mutable { decoder->decode(std::move(frame)); });
  }
  // Everything fed so far has been decoded and its output delivered.
  void settle() { drain({queue.get(), decodeQueue.get(), queue.get()}); }
  std::int64_t generation() {
    return queue->sync([this] { return decoder->generation(); });
  }

  Recorder<std::string> events;
  Recorder<std::size_t> finished;
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("mirror.viewer");
  std::shared_ptr<DispatchQueue> decodeQueue = DispatchQueue::create("mirror.viewer.decode");
  std::shared_ptr<TestPresentationSink> sink = std::make_shared<TestPresentationSink>();
  std::shared_ptr<MirrorViewerDecoder> decoder;
};

class MirrorViewerDecoderTests : public ::testing::Test {
 protected:
  // 320x240, key frames at 0 and 8.
  static void SetUpTestSuite() {
    stream_ = new HevcTestStream(viewertest::encodeTestStream(320, 240, 12, {8}));
  }
  static void TearDownTestSuite() {
    delete stream_;
    stream_ = nullptr;
  }

  static const HevcTestStream& stream() { return *stream_; }

  // The shown pictures are exactly the stream's pictures at `indices`.
  static void expectShown(const TestPresentationSink& sink, const std::vector<int>& indices) {
    const auto shown = sink.shown().items();
    ASSERT_EQ(shown.size(), indices.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_LT(viewertest::meanDifference(stream().pictures[indices[i]], 320, 240, shown[i]), 4.0)
          << "shown picture " << i << " is not frame " << indices[i];
    }
  }

 private:
  static inline HevcTestStream* stream_ = nullptr;
};

TEST_F(MirrorViewerDecoderTests, StreamIsShownFromItsFirstKeyFrameWithTheSourcePixels) {
  DecoderHarness harness;
  ASSERT_EQ(stream().frames[0].parameterSets, stream().frames[8].parameterSets)
      << "the encoder repeats its parameter sets unchanged";
  // Delta frames before any key frame cannot be decoded.
  harness.feed(stream().frames[1]);
  harness.feed(stream().frames[2]);
  for (const auto& frame : stream().frames) harness.feed(frame);
  harness.settle();

  EXPECT_EQ(harness.events.items(),
            (std::vector<std::string>{keyFrameRequest, keyFrameRequest, contentSize(320, 240)}));
  expectShown(*harness.sink, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // Each frame was done with once, the two without a decoder at once.
  EXPECT_EQ(harness.finished.items(),
            (std::vector<std::size_t>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The second key frame, with the same parameter sets, kept the decoder.
  EXPECT_EQ(harness.generation(), 1);
  EXPECT_TRUE(harness.sink->readiness().isReady());

  const auto picture = harness.sink->shown().items().front();
  EXPECT_EQ(picture.layout, platform::PictureLayout::planar);
  EXPECT_TRUE(picture.isKeyFrame);
  EXPECT_EQ(picture.colourPrimaries, 1);
  EXPECT_EQ(picture.matrixCoefficients, 1);
  EXPECT_FALSE(picture.fullRange);
}

// The session acknowledges a frame when the decoder is done with it, and the
// host sends only while fewer than two frames are unacknowledged: so a frame
// may not count as done while it still waits to be decoded, however long
// that takes, and counts as done once its picture is in the sink.
TEST_F(MirrorViewerDecoderTests, FramesAreDoneWithOnlyOnceDecoded) {
  DecoderHarness harness;
  {
    QueueHold hold(*harness.decodeQueue);
    for (int i = 0; i < 3; ++i) harness.feed(stream().frames[i]);
    harness.queue->sync([] {});
    EXPECT_EQ(harness.finished.size(), 0u) << "frames waiting to be decoded were counted as done";
  }
  harness.settle();
  // Each one after its own picture, not before.
  EXPECT_EQ(harness.finished.items(), (std::vector<std::size_t>{1, 2, 3}));
}

// The host's display changed size: the new key frame rebuilds the decoder at
// once, and the old decoder's pictures still on their way are dropped.
TEST_F(MirrorViewerDecoderTests, ResolutionChangeRebuildsAndDropsLateOutputs) {
  const auto resized = viewertest::encodeTestStream(256, 192, 2);
  DecoderHarness harness;
  harness.feed(stream().frames[0]);
  harness.settle();
  ASSERT_EQ(harness.sink->shown().size(), 1u);

  {
    QueueHold hold(*harness.decodeQueue);
    harness.feed(stream().frames[1]);
    harness.feed(stream().frames[2]);
    for (const auto& frame : resized.frames) harness.feed(frame);
    // The rebuild happens on the session's queue, before the held frames decode.
    EXPECT_EQ(harness.generation(), 2);
  }
  harness.settle();

  EXPECT_EQ(harness.events.items(), (std::vector<std::string>{contentSize(320, 240), contentSize(256, 192)}));
  const auto shown = harness.sink->shown().items();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].width, 320);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_LT(viewertest::meanDifference(resized.pictures[i - 1], 256, 192, shown[i]), 4.0) << i;
  }
  // The two frames of the old stream were dropped but done with all the same.
  EXPECT_EQ(harness.finished.size(), 1u + 2u + resized.frames.size());
}

// A damaged frame is not shown and asks for a key frame; so does every delta
// frame after it, since it would build on the damage, until the next key frame
// restores the picture. Nothing wrong reaches the sink.
TEST_F(MirrorViewerDecoderTests, DamagedFramesAreNotShownAndAskForKeyFrames) {
  struct Case {
    const char* name;
    int frame;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"a NAL length past the end", 3,
       [](Bytes& sample) {
         const std::size_t at = firstSliceAt(sample);
         const std::size_t claimed = sample.size() - at - 3;  // one byte more than there is
         sample[at] = static_cast<std::uint8_t>(claimed >> 24);
         sample[at + 1] = static_cast<std::uint8_t>(claimed >> 16);
         sample[at + 2] = static_cast<std::uint8_t>(claimed >> 8);
         sample[at + 3] = static_cast<std::uint8_t>(claimed);
       }},
      {"a sample cut short", 3, [](Bytes& sample) { sample.resize(sample.size() / 2); }},
      {"flipped slice header bytes", 3, [](Bytes& sample) { sample[firstSliceAt(sample) + 6] ^= 0xff; }},
      {"a slice turned into an unknown NAL unit", 5,
       [](Bytes& sample) {
         auto& header = sample[firstSliceAt(sample) + 4];
         header = static_cast<std::uint8_t>((header & 0x81) | (45 << 1));
       }},
      {"an empty sample", 3, [](Bytes& sample) { sample.clear(); }},
      {"flipped slice header bytes in the first key frame", 0,
       [](Bytes& sample) { sample[firstSliceAt(sample) + 6] ^= 0xff; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderHarness harness;
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(stream().frames.size()); ++i) {
      MirrorVideoFrame frame = stream().frames[i];
      if (i == c.frame) c.damage(frame.sample);
      if (i < c.frame || i >= 8) expected.push_back(i);
      harness.feed(std::move(frame));
    }
    harness.settle();

    std::vector<std::string> events{contentSize(320, 240)};
    events.insert(events.end(), 8 - c.frame, keyFrameRequest);
    EXPECT_EQ(harness.events.items(), events);
    expectShown(*harness.sink, expected);
    EXPECT_EQ(harness.generation(), 1);
    EXPECT_EQ(harness.finished.size(), stream().frames.size());
  }
}

TEST_F(MirrorViewerDecoderTests, SinkThatNeedsAFlushIsFlushedOnceWithOneKeyFrameRequest) {
  DecoderHarness harness;
  Recorder<bool> readiness;
  harness.sink->readiness().setObserver(readiness.adder());
  harness.feed(stream().frames[0]);
  harness.settle();
  harness.sink->requireFlush();
  harness.feed(stream().frames[1]);
  harness.settle();
  harness.feed(stream().frames[2]);
  harness.settle();

  EXPECT_EQ(harness.sink->refused(), 1);
  EXPECT_EQ(harness.sink->flushes(), 1);
  EXPECT_EQ(harness.events.items(), (std::vector<std::string>{contentSize(320, 240), keyFrameRequest}));
  expectShown(*harness.sink, {0, 2});
  // Ready after the first picture, not after the flush, ready again after the next.
  EXPECT_EQ(readiness.items(), (std::vector<bool>{true, false, true}));
  harness.sink->readiness().setObserver(nullptr);
}

// What the session's stop does: nothing decoded before reaches the sink.
TEST_F(MirrorViewerDecoderTests, InvalidateDropsPicturesInFlight) {
  DecoderHarness harness;
  {
    QueueHold hold(*harness.decodeQueue);
    harness.feed(stream().frames[0]);
    harness.feed(stream().frames[1]);
    harness.queue->sync([&] { harness.decoder->invalidate(); });
  }
  harness.settle();
  EXPECT_EQ(harness.sink->shown().size(), 0u);
  EXPECT_EQ(harness.finished.items(), (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(harness.events.items(), (std::vector<std::string>{contentSize(320, 240)}));
  EXPECT_EQ(harness.generation(), 2);
  EXPECT_FALSE(harness.queue->sync([&] { return harness.decoder->hasDecoder(); }));

  // Without a decoder the next frame asks for a key frame.
  harness.feed(stream().frames[2]);
  harness.settle();
  EXPECT_EQ(harness.events.size(), 2u);
  EXPECT_EQ(harness.events.items().back(), keyFrameRequest);
}

// A key frame whose parameter sets form no stream changes nothing: it is
// decoded with the decoder in place.
TEST_F(MirrorViewerDecoderTests, UnusableParameterSetsKeepTheDecoder) {
  const auto& sets = stream().frames[8].parameterSets;
  const std::vector<std::pair<const char*, std::vector<Bytes>>> cases{
      {"an empty parameter set", {sets[0], {}, sets[2]}},
      {"sets that describe no picture",
       {Bytes{0x40, 0x01, 0xff, 0xff}, Bytes{0x42, 0x01, 0xff}, Bytes{0x44, 0x01}}},
  };
  for (const auto& [name, broken] : cases) {
    SCOPED_TRACE(name);
    DecoderHarness harness;
    for (int i = 0; i < 8; ++i) harness.feed(stream().frames[i]);
    MirrorVideoFrame key = stream().frames[8];
    key.parameterSets = broken;
    harness.feed(std::move(key));
    harness.feed(stream().frames[9]);
    harness.settle();

    EXPECT_EQ(harness.events.items(), (std::vector<std::string>{contentSize(320, 240)}));
    EXPECT_EQ(harness.generation(), 1);
    expectShown(*harness.sink, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  }
}

// The size reported and shown is the picture's, not the coded one padded to
// whole coding blocks.
TEST_F(MirrorViewerDecoderTests, SizeIsTheCroppedPictureSize) {
  const auto odd = viewertest::encodeTestStream(200, 90, 2);
  DecoderHarness harness;
  for (const auto& frame : odd.frames) harness.feed(frame);
  harness.settle();
  EXPECT_EQ(harness.events.items(), (std::vector<std::string>{contentSize(200, 90)}));
  const auto shown = harness.sink->shown().items();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_LT(viewertest::meanDifference(odd.pictures[1], 200, 90, shown[1]), 4.0);
}

}  // namespace
}  // namespace velmoria
