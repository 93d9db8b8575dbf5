/*
 * Drives the volume side of the event poster against a fake output device, so that key presses and
 * direct actions can be checked by what they write. A posted key travels from the poster through
 * the shared job object to the volume queue, where the job reads and writes the fake. The fake's
 * fields have no lock, so tests drain the queue after posting and before looking at them. Direct
 * actions give their result at once and need no draining. The last test stands apart and checks
 * how typed text is cut into pieces.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorHost/Input/MirrorTextChunks.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

// A gate that jobs on the volume queue wait at until the test opens it.
class Gate {
 public:
  // Nobody is notified, because closing cannot make either wait condition true.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // The count goes up before the wait, so awaitWaiter can see that a job has arrived. With the
  // gate open the wait returns without giving up the lock, so a job that merely passes through is
  // never seen as waiting.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  // Returning proves that a job has started and is held, not just queued. It blocks for good if no
  // job comes to a closed gate.
  void awaitWaiter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

// An output device that the test sets up; records what is written.
class FakeOutput : public MirrorOutputDevice {
 public:
  // An empty reading means the device cannot be read at all; either field inside it can also be
  // empty on its own.
  std::optional<Reading> reading = Reading{0.5, false};
  bool volumeCanBeSet = true;
  bool muteCanBeSet = true;
  bool volumeWriteWorks = true;
  std::vector<double> volumeWrites;
  std::vector<bool> muteWrites;
  Gate gate;

  std::optional<Reading> read() override { return reading; }
  bool volumeSettable() override { return volumeCanBeSet; }
  bool muteSettable() override { return muteCanBeSet; }
  // The gate comes first, so a held job has recorded nothing yet. Failed attempts are recorded
  // too, but only a successful one changes the reading, which is where the next step starts from.
  bool writeVolume(double volume) override {
    gate.pass();
    volumeWrites.push_back(volume);
    if (volumeWriteWorks && reading) reading->volume = volume;
    return volumeWriteWorks;
  }
  bool writeMute(bool muted) override {
    muteWrites.push_back(muted);
    if (reading) reading->muted = muted;
    return true;
  }
};

class EventPosterTest : public ::testing::Test {
 protected:
  // Permission is looked up through the lambda on each call, so a test can change allowed_ after
  // making the poster. The lambda holds the fixture's this pointer, so the poster must not be used
  // after the fixture is gone.
  std::shared_ptr<MirrorEventPoster> poster() {
    return MirrorEventPoster::make({nullptr, output_, [this] { return allowed_.load(); }, jobs_});
  }
  static std::vector<MirrorMacEvent> key(std::uint16_t code, bool down, bool isRepeat = false) {
    return {MirrorMacEvent::key(code, down, isRepeat, 0)};
  }
  // Waits until every job queued so far has run.
  void drain() {
    // The empty job runs behind those already queued, which relies on the queue running jobs in
    // order. A closed gate must be opened first, or this never returns.
    queue_->sync([] {});
  }

  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.volume");
  std::shared_ptr<MirrorVolumeJobs> jobs_ = std::make_shared<MirrorVolumeJobs>(queue_);
  std::shared_ptr<FakeOutput> output_ = std::make_shared<FakeOutput>();
  std::atomic<bool> allowed_{true};
};

TEST_F(EventPosterTest, VolumeKeysStepUnmuteAndToggleOnTheVolumeQueue) {
  auto sink = poster();
  output_->reading = MirrorOutputDevice::Reading{0.5, true};
  sink->post(key(72, true));
  drain();
  // One step is a sixteenth: 0.5 + 0.0625 = 0.5625. These values are exact in binary, so comparing
  // with == works.
  EXPECT_EQ(output_->volumeWrites, std::vector<double>{0.5625});
  EXPECT_EQ(output_->muteWrites, std::vector<bool>{false}) << "a level step unmutes";

  sink->post(key(74, true));
  sink->post(key(74, true, true));  // holding mute toggles once
  // Releases write nothing, which is why there is still just one volume write below.
  sink->post(key(72, false));
  sink->post(key(73, false));
  sink->post(key(74, false));
  drain();
  EXPECT_EQ(output_->muteWrites, (std::vector<bool>{false, true}));
  EXPECT_EQ(output_->volumeWrites.size(), 1u);

  sink->post(key(73, true));  // down unmutes too
  drain();
  EXPECT_EQ(output_->volumeWrites.back(), 0.5);
  EXPECT_EQ(output_->muteWrites, (std::vector<bool>{false, true, false}));

  sink->post(key(72, true));  // not muted: the mute is left alone
  drain();
  EXPECT_EQ(output_->muteWrites.size(), 3u);
}

TEST_F(EventPosterTest, RepeatsThatArriveWhileARepeatedStepRunsAreDropped) {
  auto sink = poster();
  output_->gate.close();
  sink->post(key(73, true));        // the press: always taken
  // Without this wait the press might still be queued when the repeats arrive, and the test would
  // depend on timing.
  output_->gate.awaitWaiter();      // ... and now running, held at the gate
  sink->post(key(73, true, true));  // the first repeat is taken
  EXPECT_TRUE(jobs_->volumeBusy());
  for (int index = 0; index < 10; ++index) sink->post(key(73, true, true));
  output_->gate.open();
  drain();
  // Twelve events give two steps, 0.5 to 0.4375 for the press and 0.375 for the first repeat; the
  // ten repeats sent while that one was pending leave no trace.
  EXPECT_EQ(output_->volumeWrites, (std::vector<double>{0.4375, 0.375}));
  EXPECT_FALSE(jobs_->volumeBusy());

  sink->post(key(73, true, true));  // a later repeat steps again
  drain();
  EXPECT_EQ(output_->volumeWrites.size(), 3u);
}

TEST_F(EventPosterTest, WaitingPressesAreBounded) {
  Gate gate;
  gate.close();
  ASSERT_TRUE(jobs_->queuePress([&] { gate.pass(); }));
  // Once the first job is running it no longer takes one of the waiting places, so the count below
  // can reach the full limit.
  gate.awaitWaiter();
  std::size_t taken = 0;
  // The number of tries has to be above the limit, or the loop would not show that presses are
  // refused.
  for (int index = 0; index < 40; ++index) taken += jobs_->queuePress([] {}) ? 1 : 0;
  EXPECT_EQ(taken, MirrorVolumeJobs::defaultMaxWaitingPresses);
  gate.open();
  // The first job refers to the local gate, so it must have finished before the test returns.
  drain();
  EXPECT_TRUE(jobs_->queuePress([] {})) << "room again once the queue has run";
  drain();
}

TEST_F(EventPosterTest, WithoutInputPermissionTheVolumeIsReadButNotChanged) {
  auto sink = poster();
  allowed_ = false;
  EXPECT_TRUE(sink->volumeSupport().isEmpty());
  EXPECT_FALSE(sink->apply(MirrorVolumeAction::increase));
  sink->post(key(72, true));
  drain();
  EXPECT_TRUE(output_->volumeWrites.empty());
  EXPECT_EQ(sink->volumeState(), MirrorVolumeState(50, false));

  allowed_ = true;  // asked afresh every time
  EXPECT_TRUE(sink->apply(MirrorVolumeAction::increase));
}

TEST_F(EventPosterTest, SupportFollowsWhatTheDeviceCanSet) {
  auto sink = poster();
  // 7 is three flags together: allowed, mute and the one for the level, which drops out below once
  // the volume cannot be set.
  EXPECT_EQ(sink->volumeSupport(), MirrorVolumeSupport(7));

  output_->volumeCanBeSet = false;
  EXPECT_EQ(sink->volumeSupport(),
            (MirrorVolumeSupport{MirrorVolumeSupport::allowed, MirrorVolumeSupport::mute}));
  EXPECT_FALSE(sink->apply(MirrorVolumeAction::increase));
  EXPECT_TRUE(sink->apply(MirrorVolumeAction::mute));
  EXPECT_TRUE(output_->volumeWrites.empty());

  output_->muteCanBeSet = false;
  EXPECT_EQ(sink->volumeSupport(), MirrorVolumeSupport{MirrorVolumeSupport::allowed});
  EXPECT_FALSE(sink->apply(MirrorVolumeAction::mute));

  // With no output device, permission is still reported, but there is nothing to set or read.
  auto noDevice = MirrorEventPoster::make({nullptr, nullptr, [] { return true; }, jobs_});
  EXPECT_EQ(noDevice->volumeSupport(), MirrorVolumeSupport{MirrorVolumeSupport::allowed});
  EXPECT_FALSE(noDevice->apply(MirrorVolumeAction::mute));
  EXPECT_EQ(noDevice->volumeState(), std::nullopt);
}

TEST_F(EventPosterTest, StateLevelsAndPartialReadings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<MirrorOutputDevice::Reading> reading;
    std::optional<MirrorVolumeState> state;
  };
  // Levels become whole percents, rounded and kept within 0 to 100: 0.126 gives 13 and 1.2 gives
  // 100. NaN and infinity count as an unknown level instead of being clamped. A missing mute reads
  // as not muted if the level is known; with both missing there is no state.
  const Case cases[] = {
      {MirrorOutputDevice::Reading{0.004, false}, MirrorVolumeState(0, false)},
      {MirrorOutputDevice::Reading{0.126, true}, MirrorVolumeState(13, true)},
      {MirrorOutputDevice::Reading{0.5, false}, MirrorVolumeState(50, false)},
      {MirrorOutputDevice::Reading{0.995, false}, MirrorVolumeState(100, false)},
      {MirrorOutputDevice::Reading{1.2, false}, MirrorVolumeState(100, false)},
      {MirrorOutputDevice::Reading{-0.1, false}, MirrorVolumeState(0, false)},
      {MirrorOutputDevice::Reading{nan, true}, MirrorVolumeState(std::nullopt, true)},
      {MirrorOutputDevice::Reading{inf, false}, MirrorVolumeState(std::nullopt, false)},
      {MirrorOutputDevice::Reading{0.5, std::nullopt}, MirrorVolumeState(50, false)},
      {MirrorOutputDevice::Reading{std::nullopt, true}, MirrorVolumeState(std::nullopt, true)},
      {MirrorOutputDevice::Reading{std::nullopt, std::nullopt}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  auto sink = poster();
  for (const Case& c : cases) {
    output_->reading = c.reading;
    // The failure message shows -99 where the case has no level to print.
    EXPECT_EQ(sink->volumeState(), c.state) << (c.reading && c.reading->volume ? *c.reading->volume : -99.0);
  }
}

TEST_F(EventPosterTest, StepsAreClampedAndAFailedLevelWriteLeavesTheMute) {
  auto sink = poster();
  output_->reading = MirrorOutputDevice::Reading{0.03, false};
  EXPECT_TRUE(sink->apply(MirrorVolumeAction::decrease));
  output_->reading = MirrorOutputDevice::Reading{0.98, false};
  EXPECT_TRUE(sink->apply(MirrorVolumeAction::increase));
  // 0.03 - 0.0625 falls below zero and is written as 0; 0.98 + 0.0625 is 1.0425 and is written as
  // 1.
  EXPECT_EQ(output_->volumeWrites, (std::vector<double>{0, 1}));

  output_->reading = MirrorOutputDevice::Reading{0.5, true};
  output_->volumeWriteWorks = false;
  // The level is written before the mute is touched, so a failed write leaves the output muted at
  // its old level.
  EXPECT_FALSE(sink->apply(MirrorVolumeAction::increase));
  EXPECT_TRUE(output_->muteWrites.empty());

  output_->reading = MirrorOutputDevice::Reading{std::nullopt, false};
  EXPECT_FALSE(sink->apply(MirrorVolumeAction::increase)) << "an unreadable level cannot be stepped";
}

TEST(TextChunksTests, PiecesOfTwentyUnitsNeverSplitACharacter) {
  const std::string face = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  // Four emoji of two units each and three joiners of one unit make the eleven.
  const std::string family =                    // one character of eleven units
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
  struct Case {
    std::string text;
    std::vector<std::string> chunks;
  };
  // The limit counts UTF-16 units, not bytes. Nineteen letters and the face would be 21, so the
  // face moves to the next piece, while eighteen and the face fill 20 exactly. Two families need
  // 22 and so never share a piece. The accented e takes two units, which leaves room for 18 more
  // letters.
  const Case cases[] = {
      {"", {}},
      {std::string(45, 'a'), {std::string(20, 'a'), std::string(20, 'a'), std::string(5, 'a')}},
      {std::string(19, 'a') + face + "b", {std::string(19, 'a'), face + "b"}},
      {std::string(18, 'a') + face + "b", {std::string(18, 'a') + face, "b"}},
      {std::string(10, 'a') + family + family, {std::string(10, 'a'), family, family}},
      {"e\xCC\x81" + std::string(19, 'x'), {"e\xCC\x81" + std::string(18, 'x'), "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(mirrorTextChunks(c.text, 20), c.chunks) << c.text;
}

}  // namespace
}  // namespace velmoria
