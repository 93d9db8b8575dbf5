// The frame pipeline of a host session: one newest-wins slot, encodes paced
// by the viewer's acknowledgements, key frames on request, the idle refresh.
// A scripted capture and encoder and a fake connection decide every step.
#include <gtest/gtest.h>

#include <chrono>

#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostCapture;
using hosttest::FakeHostChannel;
using hosttest::HostSessionRig;
using hosttest::ManualSessionTimers;
using hosttest::MirrorTestViewer;

// Other messages on the channel, such as replies, are skipped, so the size is the number of frames
// handed to the channel for sending, in order.
std::vector<MirrorVideoFrame> videos(const FakeHostChannel& channel) {
  std::vector<MirrorVideoFrame> frames;
  for (const auto& message : channel.sent()) {
    if (const auto* video = std::get_if<MirrorMessage::Video>(&message.value)) frames.push_back(video->frame);
  }
  return frames;
}

// The tests drive the pipeline by hand: frame() feeds the capture, complete() finishes one encode,
// acknowledge() plays the viewer. Each helper settles the session afterwards, so the counts
// checked next are stable.
class HostSessionFramesTest : public ::testing::Test {
 protected:
  static HostSessionRig::Options options() {
    HostSessionRig::Options options;
    options.fakeNetwork = true;
    // A submitted frame stays in the encoder until complete() is called, which lets a test look at
    // the session while the encoder is busy.
    options.encoderRunsByItself = false;
    return options;
  }

  void SetUp() override {
    channel_ = rig_.connectFake(MirrorMessage::introduction(MirrorTestViewer::named("Viewer")));
    ASSERT_TRUE(channel_);
    // The shared pointer keeps the encoder usable after the session has stopped, which the last
    // test needs.
    encoder_ = rig_.encoder();
  }

  // Delivers a frame and waits until the session has taken it in.
  platform::PixelBufferRef frame() {
    auto frame = hosttest::testFrame(64, 48);
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The frame
    // is returned so that a test can tell which picture reached the encoder.
    EXPECT_TRUE(rig_.capture->deliver(frame));
    rig_.settle();
    return frame;
  }
  // Passing false plays an encoder that produced nothing. The call fails if no frame is waiting,
  // and once it has settled the session may already have submitted the next one.
  void complete(bool encoded = true) {
    ASSERT_TRUE(encoder_->completeNext(encoded));
    rig_.settle();
  }
  void acknowledge() {
    channel_->deliver(MirrorMessage::frameAck());
    rig_.settle();
  }

  // The options function is static because this initializer calls it while the fixture is still
  // being built.
  HostSessionRig rig_{options()};
  std::shared_ptr<FakeHostChannel> channel_;
  std::shared_ptr<hosttest::ScriptedEncoder> encoder_;
};

TEST_F(HostSessionFramesTest, TheEncoderIsMadeForTheCaptureAndTheCurrentPictureIsAskedFor) {
  EXPECT_EQ(encoder_->settings().width, 64);
  EXPECT_EQ(encoder_->settings().height, 48);
  EXPECT_TRUE(rig_.logs.contains("Capture 64x48 60fps"));
  EXPECT_GE(rig_.capture->refreshCount(), 1) << "the capture is asked for its current picture";
  // Asking for a refresh is only a request: as long as the capture delivers no picture, there is
  // nothing to encode.
  EXPECT_TRUE(encoder_->submitted().empty());
}

TEST(HostSessionFrames, OnlyTheNewestFrameBeforeTheEncoderIsKeptAndSentFirst) {
  HostSessionRig::Options options;
  options.fakeNetwork = true;
  HostSessionRig rig(options);
  // The hold must be set before the introduction arrives, since the introduction is what starts
  // the capture.
  rig.capture->startOutcome = FakeHostCapture::StartOutcome::hold;
  auto channel = rig.connectFake(std::nullopt);
  channel->deliver(MirrorMessage::introduction(MirrorTestViewer::named("Viewer")));
  rig.settle();
  // The handler is in place before the start has finished, so pictures can arrive while there is
  // no encoder yet. The session has to keep one for later.
  ASSERT_TRUE(rig.capture->hasFrameHandler());
  // This picture takes the slot and is replaced by the next one before an encoder exists.
  rig.capture->deliver(hosttest::testFrame(64, 48, 1));
  const auto newest = hosttest::testFrame(64, 48, 2);
  rig.capture->deliver(newest);
  rig.capture->finishStart();
  ASSERT_TRUE(rig.waitForEncoder());
  ASSERT_TRUE(rig.encoder()->waitForSubmissions(1));
  // Settling after the first submission gives a wrongly kept older frame the time to show up as a
  // second one.
  rig.settle();
  const auto submitted = rig.encoder()->submitted();
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0].frame, newest);
  EXPECT_TRUE(submitted[0].forceKeyFrame);
}

TEST_F(HostSessionFramesTest, TheFirstFrameIsAKeyFrameAndARequestForcesTheNext) {
  frame();
  complete();
  acknowledge();
  const auto last = frame();
  complete();
  acknowledge();
  const int refreshesBefore = rig_.capture->refreshCount();
  channel_->deliver(MirrorMessage::keyFrameRequest());
  rig_.settle();
  // The request has two effects: the capture is asked for a new picture, and the last one is
  // encoded again without waiting for it.
  EXPECT_EQ(rig_.capture->refreshCount(), refreshesBefore + 1);
  // The last picture at once as the key frame; the next one as usual.
  frame();
  // The repeated picture is in the encoder and the new frame waits in the slot. The first call
  // finishes the repeat and lets the new frame in; the second finishes that. No acknowledgement is
  // needed, since two frames may be outstanding.
  complete();
  complete();

  const auto submitted = encoder_->submitted();
  ASSERT_EQ(submitted.size(), 4u);
  EXPECT_TRUE(submitted[0].forceKeyFrame);
  EXPECT_FALSE(submitted[1].forceKeyFrame);
  EXPECT_TRUE(submitted[2].forceKeyFrame);
  EXPECT_EQ(submitted[2].frame, last);
  EXPECT_FALSE(submitted[3].forceKeyFrame);
  for (std::size_t index = 0; index < submitted.size(); ++index) {
    // Times count submissions in sixtieths of a second, 1/60 up to 4/60 here. The repeated picture
    // therefore gets a later time than its first showing, and time never runs backwards for the
    // encoder.
    EXPECT_EQ(submitted[index].time, (platform::MediaTime{static_cast<std::int64_t>(index + 1), 60}));
  }
  const auto sent = videos(*channel_);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[0].isKeyFrame);
  // Key frames carry their parameter sets with them, so a decoder can begin afresh at one. The
  // other frames carry none.
  EXPECT_EQ(sent[0].parameterSets.size(), 3u);
  EXPECT_FALSE(sent[1].isKeyFrame);
  EXPECT_TRUE(sent[1].parameterSets.empty());
  EXPECT_TRUE(sent[2].isKeyFrame);
  EXPECT_EQ(sent[2].parameterSets.size(), 3u);
  EXPECT_FALSE(sent[3].isKeyFrame);
}

// A viewer whose decoder failed asks for a key frame after the idle refresh
// has run out: the last picture answers it, once, as soon as the viewer has
// room for it.
TEST_F(HostSessionFramesTest, AKeyFrameRequestOnAStillScreenIsAnsweredWithTheLastPicture) {
  const auto last = frame();
  complete();
  acknowledge();
  // Eight ticks each submit a refresh. The ninth fires but submits nothing, which the check on
  // waiting() skips over, and after it no running timer matches, so the loop ends.
  while (rig_.timers.fireMatching(
             [](const ManualSessionTimers::Info& info) { return info.first == 100ms; }) == 1) {
    if (encoder_->waiting() == 0) continue;
    complete();
    acknowledge();
  }
  const std::size_t before = encoder_->submitted().size();
  ASSERT_EQ(before, 9u) << "the first picture and eight refreshes";

  channel_->deliver(MirrorMessage::keyFrameRequest());
  rig_.settle();
  ASSERT_EQ(encoder_->submitted().size(), before + 1);
  EXPECT_TRUE(encoder_->submitted().back().forceKeyFrame);
  EXPECT_EQ(encoder_->submitted().back().frame, last);
  complete();
  const auto sent = videos(*channel_);
  ASSERT_EQ(sent.size(), before + 1);
  EXPECT_TRUE(sent.back().isKeyFrame);
  EXPECT_EQ(sent.back().parameterSets.size(), 3u);

  // Two frames unacknowledged: the request waits for the viewer's room.
  channel_->deliver(MirrorMessage::keyFrameRequest());
  // The answer sent above is still unacknowledged. This second one brings the count to two, the
  // most the session allows.
  rig_.settle();
  complete();
  channel_->deliver(MirrorMessage::keyFrameRequest());
  rig_.settle();
  EXPECT_EQ(encoder_->submitted().size(), before + 2);
  // One acknowledgement leaves one frame outstanding, and the request that was held back is
  // answered at once.
  acknowledge();
  ASSERT_EQ(encoder_->submitted().size(), before + 3);
  EXPECT_TRUE(encoder_->submitted().back().forceKeyFrame);
  complete();
  rig_.settle();
  // The last picture must not be submitted again after its request has been met, or a still screen
  // would be encoded for ever.
  EXPECT_EQ(encoder_->submitted().size(), before + 3) << "one answer per request, nothing more";
}

TEST_F(HostSessionFramesTest, AtMostTwoFramesWaitForTheViewerAndTheNewestFrameWins) {
  frame();
  EXPECT_EQ(encoder_->waiting(), 1u);
  // The first frame is still in the encoder, so this one goes into the slot.
  frame();
  EXPECT_EQ(encoder_->submitted().size(), 1u) << "one frame at a time in the encoder";
  complete();
  EXPECT_EQ(encoder_->submitted().size(), 2u) << "the waiting frame follows once the first is sent";
  complete();
  // Three frames arrive while two are unacknowledged. Each replaces the one before it in the slot,
  // so the first two are never encoded.
  frame();
  frame();
  const auto newest = frame();
  EXPECT_EQ(encoder_->submitted().size(), 2u) << "two frames are unacknowledged";
  acknowledge();
  ASSERT_EQ(encoder_->submitted().size(), 3u);
  EXPECT_EQ(encoder_->submitted().back().frame, newest);
  complete();
  // After the third frame is sent two are outstanding, so the first two acknowledgements bring the
  // count to 0. The third must not take it below that, or the session would later let more than
  // two frames wait.
  acknowledge();
  acknowledge();
  acknowledge();  // nothing outstanding: harmless
  EXPECT_EQ(encoder_->submitted().size(), 3u);
  EXPECT_EQ(videos(*channel_).size(), 3u);
}

TEST_F(HostSessionFramesTest, AFrameThatIsNotEncodedOrNotSentIsForgottenAndAKeyFrameFollows) {
  frame();
  // The lost frame was the first and so a key frame. The viewer has nothing to build on, and the
  // next frame must be a key frame again.
  complete(false);  // the encoder gave nothing
  frame();
  complete();
  acknowledge();
  // With sends held, the frame is encoded and handed over, but its outcome stays open until
  // completeSend reports the failure.
  channel_->holdSends = true;
  frame();
  complete();
  ASSERT_TRUE(channel_->completeSend(false));
  rig_.settle();
  channel_->holdSends = false;
  // One frame enters the encoder and the second waits. If the failed send still counted as
  // outstanding, it and the first of these would fill both places, and the fifth submission would
  // not happen.
  frame();
  frame();
  complete();
  complete();
  const auto submitted = encoder_->submitted();
  ASSERT_EQ(submitted.size(), 5u) << "the frame whose send failed is not waited for";
  EXPECT_TRUE(submitted[1].forceKeyFrame) << "after the frame the encoder dropped";
  EXPECT_FALSE(submitted[2].forceKeyFrame);
  EXPECT_TRUE(submitted[3].forceKeyFrame) << "after the frame whose send failed";
  EXPECT_FALSE(submitted[4].forceKeyFrame);
}

TEST_F(HostSessionFramesTest, AStillScreenIsRefreshedEightTimesThenTheTimerIsParked) {
  frame();
  complete();
  acknowledge();
  // Integer division gives 16,666,666 nanoseconds, and the session's timer has to match it
  // exactly, so the test computes it the same way.
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / 60);
  // The result is the number of timers fired: 1 while the refresh timer runs, 0 once it is parked.
  const auto refresh = [&] {
    return rig_.timers.fireMatching([&](const ManualSessionTimers::Info& info) {
      return info.first == 100ms && info.interval == interval;
    });
  };
  for (int index = 0; index < 8; ++index) {
    ASSERT_EQ(refresh(), 1) << index;
    complete();
    acknowledge();
  }
  EXPECT_EQ(encoder_->submitted().size(), 9u);
  // The ninth tick still fires. It finds the eight refreshes used up, submits nothing and parks
  // the timer.
  EXPECT_EQ(refresh(), 1);
  EXPECT_EQ(refresh(), 0) << "parked, not firing";
  bool parked = false;
  for (const auto& info : rig_.timers.all()) parked |= info.phase == ManualSessionTimers::Phase::parked;
  EXPECT_TRUE(parked);
  EXPECT_EQ(encoder_->submitted().size(), 9u);

  frame();  // a new picture starts the count again, behind which the refresh waits
  EXPECT_EQ(refresh(), 1);
  EXPECT_EQ(refresh(), 1) << "a tick that finds the refresh still waiting does not count";
  EXPECT_EQ(encoder_->submitted().size(), 10u);
  complete();
  // The new picture was submission 10. Two ticks came while it was in the encoder, yet they leave
  // a single refresh waiting, which becomes 11.
  EXPECT_EQ(encoder_->submitted().size(), 11u) << "the waiting refresh";
  complete();
  acknowledge();
  acknowledge();
  // One of the eight refreshes has been used already, so seven remain: 11 + 7 = 18.
  for (int index = 0; index < 7; ++index) {
    ASSERT_EQ(refresh(), 1) << index;
    complete();
    acknowledge();
  }
  // This tick parks the timer again and adds no submission.
  EXPECT_EQ(refresh(), 1);
  EXPECT_EQ(encoder_->submitted().size(), 18u) << "eight refreshes after the new picture";
}

TEST_F(HostSessionFramesTest, AFrameInTheEncoderWhenTheSessionStopsIsNeverSent) {
  frame();
  rig_.session->stopSync();
  // The encoder finishes after the stop. Its late result must be discarded and not reach the
  // channel.
  complete();
  EXPECT_TRUE(videos(*channel_).empty());
}

}  // namespace
}  // namespace velmoria
