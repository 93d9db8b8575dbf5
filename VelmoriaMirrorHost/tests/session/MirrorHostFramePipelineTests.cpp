// A host session's frame pipeline through its own interface: the frames
// taken before and after the start, the window of two frames awaiting the
// viewer, what makes a key frame, the idle refresh on hand-fired timers, and
// the stop. A scripted encoder and a fake connection decide every step;
// every call is made on the pipeline's queue, as the session makes it.
#include "VelmoriaMirrorHost/Session/MirrorHostFramePipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostCapture.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScriptedEncoder.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostChannel;
using hosttest::ManualSessionTimers;
using hosttest::ScriptedEncoder;
using IdleRefresh = MirrorHostSessionIdleRefresh;

class FramePipelineTest : public ::testing::Test {
 protected:
  // The pipeline is let go of on its queue, as the session does.
  void TearDown() override { release(); }
  void release() {
    queue_->sync([&] {
      if (pipeline_) pipeline_->stop();
      pipeline_.reset();
    });
  }

  // A fresh pipeline (and connection) at 30 frames per second.
  void make(std::optional<IdleRefresh> idleRefresh = std::nullopt) {
    release();
    channel_ = std::make_shared<FakeHostChannel>(queue_);
    MirrorHostSessionSettings settings;
    settings.framesPerSecond = 30;
    settings.bitsPerSecond = 1'000'000;
    pipeline_ = MirrorHostFramePipeline::create({
        queue_,
        channel_,
        settings,
        // Called by start(), on the queue, while the test waits for it.
        [this](const MirrorEncoderSettings& made) -> std::shared_ptr<MirrorHostEncoding> {
          if (encoderFails_) throw MirrorEncoderError("create", -12);
          encoder_ = std::make_shared<ScriptedEncoder>(made);
          return encoder_;
        },
        idleRefresh,
        timers_.timers(),
    });
    handler_ = pipeline_->frameHandler();
  }
  bool start() {
    return queue_->sync([&] { return pipeline_->start({64, 48}); });
  }
  void run(const std::function<void(MirrorHostFramePipeline&)>& work) {
    queue_->sync([&] { work(*pipeline_); });
  }
  void stop() {
    if (pipeline_) run([](auto& pipeline) { pipeline.stop(); });
  }
  // As the capture does, from the test's thread; the pipeline takes it in.
  platform::PixelBufferRef frame(std::uint8_t grey = 128) {
    auto frame = hosttest::testFrame(64, 48, grey);
    handler_(frame);
    hosttest::settle(queue_);
    return frame;
  }
  void complete(bool encoded = true) {
    ASSERT_TRUE(encoder_->completeNext(encoded));
    hosttest::settle(queue_);
  }
  void acknowledge() {
    run([](auto& pipeline) { pipeline.acknowledged(); });
  }
  std::vector<bool> forced() const {
    std::vector<bool> flags;
    for (const auto& submitted : encoder_->submitted()) flags.push_back(submitted.forceKeyFrame);
    return flags;
  }
  std::size_t videos() const {
    std::size_t count = 0;
    for (const auto& message : channel_->sent())
      count += std::holds_alternative<MirrorMessage::Video>(message.value);
    return count;
  }

  const std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.host");
  ManualSessionTimers timers_;
  bool encoderFails_ = false;
  std::shared_ptr<FakeHostChannel> channel_;
  std::shared_ptr<ScriptedEncoder> encoder_;
  std::shared_ptr<MirrorHostFramePipeline> pipeline_;
  MirrorFrameHandler handler_;
};

TEST_F(FramePipelineTest, TheStartMakesTheEncoderAndThePictureCapturedBeforeGoesFirst) {
  make();
  EXPECT_FALSE(start()) << "nothing was captured before";
  EXPECT_EQ(encoder_->settings(), (MirrorEncoderSettings{64, 48, 30, 1'000'000, true}));

  make();
  frame(1);
  const auto newest = frame(2);
  ASSERT_TRUE(start());
  EXPECT_TRUE(encoder_->submitted().empty()) << "sent when the session says";
  run([](auto& pipeline) { pipeline.sendWaitingPicture(); });
  const auto submitted = encoder_->submitted();
  ASSERT_EQ(submitted.size(), 1u) << "only the newest is kept before the start";
  EXPECT_EQ(submitted[0].frame, newest);
  EXPECT_TRUE(submitted[0].forceKeyFrame);
  EXPECT_EQ(submitted[0].time, (platform::MediaTime{1, 30}));

  make();
  encoderFails_ = true;
  EXPECT_THROW(start(), MirrorEncoderError);
}

TEST_F(FramePipelineTest, TwoSentFramesAwaitTheViewerAtMostAndStrayAcknowledgementsMakeNoRoom) {
  make();
  start();
  acknowledge();  // nothing outstanding
  acknowledge();
  frame(1);
  frame(2);
  EXPECT_EQ(encoder_->submitted().size(), 1u) << "one frame at a time in the encoder";
  complete();
  complete();
  frame(3);
  const auto newest = frame(4);
  EXPECT_EQ(encoder_->submitted().size(), 2u) << "two sent frames are unacknowledged";
  EXPECT_EQ(videos(), 2u);
  acknowledge();
  ASSERT_EQ(encoder_->submitted().size(), 3u);
  EXPECT_EQ(encoder_->submitted().back().frame, newest) << "the newest frame took the waiting one's place";
  complete();
  frame(5);
  EXPECT_EQ(encoder_->submitted().size(), 3u) << "still two unacknowledged";
}

// After the first frame (a key frame) was sent and acknowledged, each case
// disturbs the stream; the flags are those of every frame given to the
// encoder.
TEST_F(FramePipelineTest, AKeyFrameFollowsARequestOrALostFrameOnceAndNoMore) {
  const struct {
    std::string name;
    std::function<void()> disturb;
    std::vector<bool> forced;
  } cases[] = {
      {"a request on a still screen: the last picture again",
       [this] { run([](auto& pipeline) { pipeline.requestKeyFrame(); }); },
       {true, true, false}},
      {"a request while a frame is in the encoder: the one after it",
       [this] {
         frame();
         run([](auto& pipeline) { pipeline.requestKeyFrame(); });
       },
       {true, false, true, false}},
      {"a request while a key frame is in the encoder: one more",
       [this] {
         run([](auto& pipeline) { pipeline.requestKeyFrame(); });
         run([](auto& pipeline) { pipeline.requestKeyFrame(); });
       },
       {true, true, true, false}},
      {"a frame the encoder dropped",
       [this] {
         frame();
         complete(false);
       },
       {true, false, true, false}},
      {"a frame whose send failed",
       [this] {
         channel_->holdSends = true;
         frame();
         complete();
         ASSERT_TRUE(channel_->completeSend(false));
         hosttest::settle(queue_);
         channel_->holdSends = false;
       },
       {true, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    start();
    frame();
    complete();
    acknowledge();
    c.disturb();
    // Then frames until two plain ones went out, each acknowledged.
    while (forced().size() < c.forced.size()) {
      if (encoder_->waiting() == 0) frame();
      complete();
      acknowledge();
      acknowledge();
    }
    EXPECT_EQ(forced(), c.forced);
  }
}

TEST_F(FramePipelineTest, TheIdleRefreshEncodesTheLastPictureAsConfiguredThenParks) {
  make(IdleRefresh{250, 3});
  start();
  const auto last = frame();
  complete();
  acknowledge();
  ASSERT_EQ(timers_.all().size(), 1u);
  const auto info = timers_.all()[0];
  EXPECT_EQ(info.first, 250ms);
  EXPECT_EQ(info.interval, std::chrono::nanoseconds(1'000'000'000 / 30));
  for (int tick = 0; tick < 3; ++tick) {
    ASSERT_EQ(timers_.fireMatching([](const auto&) { return true; }), 1) << tick;
    ASSERT_EQ(encoder_->waiting(), 1u) << tick;
    EXPECT_EQ(encoder_->submitted().back().frame, last);
    complete();
    acknowledge();
  }
  EXPECT_EQ(timers_.fireMatching([](const auto&) { return true; }), 1);
  EXPECT_EQ(encoder_->submitted().size(), 4u);
  EXPECT_EQ(timers_.all()[0].phase, ManualSessionTimers::Phase::parked);
}

TEST_F(FramePipelineTest, WithoutAnIdleRefreshNoTimerIsMade) {
  const std::optional<IdleRefresh> cases[] = {std::nullopt, IdleRefresh{100, 0}};
  for (const auto& idleRefresh : cases) {
    make(idleRefresh);
    start();
    frame();
    complete();
    acknowledge();
    EXPECT_TRUE(timers_.all().empty());
  }
}

TEST_F(FramePipelineTest, AfterTheStopNothingIsTakenEncodedOrSent) {
  make(IdleRefresh{});
  start();
  channel_->holdSends = true;
  frame();
  complete();
  frame();  // waits behind the send in flight
  stop();
  ASSERT_TRUE(channel_->completeSend(true));
  hosttest::settle(queue_);
  frame();
  run([](auto& pipeline) {
    pipeline.requestKeyFrame();
    pipeline.acknowledged();
  });
  EXPECT_EQ(encoder_->submitted().size(), 1u);
  EXPECT_EQ(videos(), 1u);
  ASSERT_EQ(timers_.all().size(), 1u);
  EXPECT_EQ(timers_.all()[0].phase, ManualSessionTimers::Phase::cancelled);
}

// The capture keeps its frame handler after the session let go of the pipeline.
TEST_F(FramePipelineTest, TheFrameHandlerDoesNotKeepThePipeline) {
  make();
  start();
  std::weak_ptr<MirrorHostFramePipeline> weak = pipeline_;
  queue_->sync([&] { pipeline_ = nullptr; });
  EXPECT_TRUE(weak.expired());
  frame();
  EXPECT_TRUE(encoder_->submitted().empty());
}

}  // namespace
}  // namespace velmoria
