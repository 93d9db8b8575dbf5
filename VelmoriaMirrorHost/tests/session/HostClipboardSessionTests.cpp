// The host's end of clipboard exchange: availability, puts and requests in
// chunks, one operation at a time, the idle deadline, and what is answered
// (or not) when things go wrong. A scripted pasteboard whose work the test
// can hold, a fake connection and hand-fired timers.
#include "VelmoriaMirrorHost/Clipboard/HostClipboardSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::FakeHostChannel;
using hosttest::ManualSessionTimers;
using Message = MirrorClipboardMessage;
using Content = MirrorClipboardContent;
using Phase = ManualSessionTimers::Phase;

// A pasteboard whose reads and writes can be held by the test.
class ScriptedBoard : public MirrorHostClipboard {
 public:
  // The session reads and writes through this interface from its worker queue while the test
  // thread changes the script, which is why the shared parts below are guarded by mutex_ or are
  // atomic.
  const std::string& name() const override { return name_; }
  std::int64_t changeCount() const override { return changeCount_; }

  // The hold comes before the lock and before the script is looked at, so a held read returns what
  // value and readFailure say at release, not what they said when the job began. A set readFailure
  // wins over value and leaves as an exception.
  std::optional<MirrorClipboardValue> read() const override {
    waitIfHeld();
    std::lock_guard lock(mutex_);
    if (readFailure) throw *readFailure;
    return value;
  }
  // The order of the checks matters. isCurrent is asked after the hold, so an operation that ended
  // while the job waited leaves no write behind. The change count is compared next, and only a
  // write that passes both is recorded and raises the count, from 1 to 2 for the first one.
  MirrorClipboardContent write(const MirrorClipboardValue& written, std::int64_t expected,
                               const std::function<bool()>& isCurrent) const override {
    waitIfHeld();
    if (!isCurrent()) return Content::denied();
    std::lock_guard lock(mutex_);
    if (expected != changeCount_) return Content::changed();
    writes.push_back(written);
    ++changeCount_;
    return Content::written();
  }

  // The next job waits until release().
  void hold() {
    std::lock_guard lock(mutex_);
    // A fresh promise for each hold, since a promise can be fulfilled just once. The future is
    // shared because each job waits on its own copy.
    gate_ = std::make_shared<std::promise<void>>();
    held_ = gate_->get_future().share();
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Without a hold this does nothing, so TearDown can call it after any test. Dropping the gate
    // keeps a second release from fulfilling the same promise again, which would throw. held_
    // stays valid but ready, so later jobs pass straight through.
    if (gate_) gate_->set_value();
    gate_ = nullptr;
  }
  // Waits until a job is held in read or write.
  bool waitUntilHeld() const {
    std::unique_lock lock(mutex_);
    // The predicate looks at the counter, so a job that was held before this call is noticed too.
    // The time limit turns a job that never arrives into a false result instead of a hang.
    return entered_.wait_for(lock, hosttest::eventWait, [&] { return waiting_ > 0; });
  }
  // Another application writes meanwhile.
  void changeElsewhere() { ++changeCount_; }

  mutable std::mutex mutex_;
  std::optional<MirrorClipboardValue> value;
  std::optional<MirrorClipboardRejection> readFailure;
  mutable std::vector<MirrorClipboardValue> writes;

 private:
  // Takes a copy of the future under the lock but waits without it. Waiting with mutex_ held would
  // deadlock, because release() needs the same mutex to open the gate.
  void waitIfHeld() const {
    std::shared_future<void> held;
    {
      std::lock_guard lock(mutex_);
      held = held_;
      if (held.valid()) ++waiting_;
    }
    entered_.notify_all();
    if (held.valid()) held.wait();
    // The count is lowered only after the wait, under the lock again, so waitUntilHeld() sees the
    // job for as long as it is blocked.
    std::lock_guard lock(mutex_);
    if (held.valid()) --waiting_;
  }

  const std::string name_ = "CLIPBOARD";
  // Atomic because changeCount() and changeElsewhere() touch it without taking mutex_, possibly
  // from different threads.
  mutable std::atomic<std::int64_t> changeCount_{1};
  std::shared_ptr<std::promise<void>> gate_;
  std::shared_future<void> held_;
  mutable std::condition_variable entered_;
  mutable int waiting_ = 0;
};

// The letters repeat every 26 bytes, which does not divide 16,384, so chunks start differently:
// offset 16,384 begins with 'e' and 32,768 with 'i'. A chunk cut at the wrong place therefore
// compares unequal. All bytes are ASCII, so a cut cannot split a character.
Bytes textBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index)
    bytes[index] = static_cast<std::uint8_t>('a' + index % 26);
  return bytes;
}

// Cuts the chunk the code under test should send or accept. The result is dereferenced unchecked,
// so offset must be one at which the value has a chunk, such as 0 or 16,384 for 20,000 bytes.
MirrorClipboardChunk chunkOf(const Bytes& value, std::uint32_t offset) {
  return *MirrorClipboardTransfer{MirrorClipboardFormat::text, value}.chunk(offset);
}

class HostClipboardSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { make(true); }
  // The session is let go of on its queue, as its owner does.
  void TearDown() override {
    // Opened first, so that a test that failed while the board was held does not leave the worker
    // blocked for good.
    board_->release();
    queue_->sync([&] {
      if (session_) session_->detach();
      session_.reset();
    });
  }

  // Replaces session_, so a test that calls it again detaches the old session first. The channel
  // is set before advertise(), which already has something to send. The permission check reads
  // permission_ at each call, which lets a test revoke it later.
  void make(bool allowsInput) {
    queue_->sync([&] {
      session_ = HostClipboardSession::create({queue_, worker_, board_, allowsInput,
                                               [this] { return permission_.load(); }, 10s, timers_.timers()});
      session_->setChannel(channel_);
      session_->advertise();
    });
  }
  // Returns once the answer is out. Tests that hold the board call session_->handle on the queue
  // instead, because settling also goes through the worker, which the held job occupies.
  void handle(Message message) {
    queue_->sync([&] { session_->handle(message); });
    settle();
  }
  // Work goes from the session's queue to the worker and back. The first round runs the message
  // and its job, the second the job's result, and the third leaves room for what that result sets
  // off.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      hosttest::settle(queue_);
      hosttest::settle(worker_);
    }
  }
  // The clipboard messages sent since the last call.
  std::vector<Message> heard() {
    std::vector<Message> found;
    const auto sent = channel_->sent();
    for (std::size_t index = seen_; index < sent.size(); ++index) {
      auto clipboard = sent[index].clipboardMessage();
      EXPECT_TRUE(clipboard) << "every message travels inside a frame acknowledgement";
      if (clipboard) found.push_back(*clipboard);
    }
    seen_ = sent.size();
    return found;
  }
  // Counts timers by phase and first delay. The tests tell the session's timers apart by that
  // delay: 1 s is the permission check, 10 s the idle deadline passed in make().
  std::size_t timersIn(Phase phase, std::chrono::nanoseconds first) const {
    std::size_t count = 0;
    for (const auto& info : timers_.all()) count += info.phase == phase && info.first == first;
    return count;
  }
  // Fires the timers; the session's queue has run their work when it returns.
  int passTime(std::chrono::nanoseconds delay) { return timers_.fire(delay); }

  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.host");
  std::shared_ptr<platform::DispatchQueue> worker_ = platform::DispatchQueue::create("test.clipboard");
  std::shared_ptr<ScriptedBoard> board_ = std::make_shared<ScriptedBoard>();
  // Built from queue_, so queue_ has to stay declared above it: members are initialized in the
  // order of declaration.
  std::shared_ptr<FakeHostChannel> channel_ = std::make_shared<FakeHostChannel>(queue_);
  std::atomic<bool> permission_{true};
  ManualSessionTimers timers_;
  std::shared_ptr<HostClipboardSession> session_;
  std::size_t seen_ = 0;
};

TEST_F(HostClipboardSessionTest,
       ExchangeIsAdvertisedOnlyWithInputControlAndPermissionWhichIsCheckedEverySecond) {
  EXPECT_EQ(heard(), (std::vector<Message>{Message::capability(true)}));
  EXPECT_EQ(timersIn(Phase::scheduled, 1s), 1u);
  EXPECT_EQ(passTime(1s), 1);
  EXPECT_TRUE(heard().empty()) << "still allowed: nothing to say";

  // Nothing is sent at this moment. The session finds out when its next check fires, withdraws the
  // offer and stops checking.
  permission_ = false;
  passTime(1s);
  settle();
  EXPECT_EQ(heard(), (std::vector<Message>{Message::capability(false)}));
  EXPECT_EQ(timersIn(Phase::scheduled, 1s), 0u) << "no check while not advertising";

  // With the check stopped, permission coming back goes unnoticed until control is given again.
  // The messages of the step in between are discarded.
  permission_ = true;
  queue_->sync([&] { session_->setControlled(false); });
  heard();
  queue_->sync([&] { session_->setControlled(true); });
  EXPECT_EQ(heard(), (std::vector<Message>{Message::capability(true)}))
      << "regaining control advertises again";
  queue_->sync([&] { session_->setControlled(true); });
  EXPECT_TRUE(heard().empty());

  queue_->sync([&] { session_->detach(); });
  make(false);
  EXPECT_EQ(heard(), (std::vector<Message>{Message::capability(false)}))
      << "a session that may not post input";
}

TEST_F(HostClipboardSessionTest, APutIsWrittenChunkByChunkAndAnsweredWithTheWrite) {
  heard();
  const Bytes value = textBytes(20'000);
  // 20,000 bytes travel as 16,384 and 3,616. The answer to the first chunk names the offset wanted
  // next, and the write happens only once the last chunk is in.
  handle(Message::put(7, chunkOf(value, 0)));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::next(7, 16'384)}));
  handle(Message::put(7, chunkOf(value, 16'384)));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(7, Content::written())}));
  ASSERT_EQ(board_->writes.size(), 1u);
  EXPECT_EQ(board_->writes[0], MirrorClipboardValue::text(std::string(value.begin(), value.end())));
  EXPECT_EQ(timersIn(Phase::scheduled, 10s), 0u) << "a finished operation has no deadline";

  handle(Message::put(8, chunkOf(value, 0)));
  // The first write left the count at 2 and this makes it 3 between the two chunks. The write
  // still expects the count from before, so it is refused as changed rather than overwriting the
  // newer content.
  board_->changeElsewhere();
  handle(Message::put(8, chunkOf(value, 16'384)));
  EXPECT_EQ(heard(),
            (std::vector<Message>{Message::next(8, 16'384), Message::content(8, Content::changed())}));
}

TEST_F(HostClipboardSessionTest, ARequestIsServedInChunksThatTheViewerPaces) {
  heard();
  // Three chunks: 16,384, 16,384 and 7,232 bytes. Each further one waits for a next message with
  // the active id and the offset that follows the chunk last sent.
  const Bytes value = textBytes(40'000);
  board_->value = MirrorClipboardValue::text(std::string(value.begin(), value.end()));
  handle(Message::request(3));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(3, Content::chunk(chunkOf(value, 0)))}));
  handle(Message::next(3, 1000));  // not the offset last sent: ignored
  handle(Message::next(4, 16'384));
  EXPECT_TRUE(heard().empty());
  handle(Message::next(3, 16'384));
  handle(Message::next(3, 32'768));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(3, Content::chunk(chunkOf(value, 16'384))),
                                           Message::content(3, Content::chunk(chunkOf(value, 32'768)))}));
  handle(Message::next(3, 40'000));
  EXPECT_TRUE(heard().empty()) << "the last chunk ended the operation";

  // One chunk is the whole answer.
  board_->value = MirrorClipboardValue::text("short");
  handle(Message::request(4));
  const auto answer = heard();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_TRUE(chunkOf(Bytes{'s', 'h', 'o', 'r', 't'}, 0).isLast());
  EXPECT_EQ(answer[0], Message::content(4, Content::chunk(chunkOf(Bytes{'s', 'h', 'o', 'r', 't'}, 0))));
}

TEST_F(HostClipboardSessionTest, WhatTheHostAnswersForEachFailure) {
  heard();
  const struct {
    std::optional<MirrorClipboardValue> value;
    std::optional<MirrorClipboardRejection> failure;
    Content answer;
  } requests[] = {
      {std::nullopt, std::nullopt, Content::empty()},
      {std::nullopt, MirrorClipboardRejection::denied(), Content::denied()},
      {std::nullopt, MirrorClipboardRejection::tooLarge(), Content::tooLarge()},
      {MirrorClipboardValue::png(Bytes{1, 2, 3}), std::nullopt, Content::denied()},  // not a PNG
  };
  std::uint32_t id = 10;
  for (const auto& r : requests) {
    {
      std::lock_guard lock(board_->mutex_);
      // Both parts of the script are set for each case, so no value or failure is carried over
      // from the case before.
      board_->value = r.value;
      board_->readFailure = r.failure;
    }
    handle(Message::request(++id));
    EXPECT_EQ(heard(), (std::vector<Message>{Message::content(id, r.answer)})) << id;
  }

  MirrorClipboardChunk tooMuch = chunkOf(textBytes(100), 0);
  // The announced total alone decides: the chunk carries just 100 bytes, yet the put is refused at
  // once and no further chunk is asked for.
  tooMuch.totalBytes = 65'537;
  handle(Message::put(20, tooMuch));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(20, Content::tooLarge())}));
  handle(Message::put(21, chunkOf(textBytes(20'000), 16'384)));  // no first chunk
  EXPECT_TRUE(heard().empty());
  // Two bytes replace two bytes, so the chunk still agrees with its announced total and only the
  // encoding is wrong.
  MirrorClipboardChunk broken = chunkOf(textBytes(2), 0);
  broken.bytes = {0xff, 0xfe};  // not UTF-8
  handle(Message::put(22, broken));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(22, Content::denied())}));
}

TEST_F(HostClipboardSessionTest, OneOperationAtATimeAndOnlyTheViewersDenialEndsIt) {
  heard();
  const Bytes value = textBytes(20'000);
  // Leaves operation 1 open, waiting for its second chunk, so what follows meets a session that is
  // busy.
  handle(Message::put(1, chunkOf(value, 0)));
  heard();
  handle(Message::request(1));  // the active id: no answer, nothing disturbed
  handle(Message::request(2));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(2, Content::denied())}));
  handle(Message::content(1, Content::tooLarge()));  // anything but denied is no reason to stop
  handle(Message::put(1, chunkOf(value, 16'384)));
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(1, Content::written())}));

  handle(Message::put(3, chunkOf(value, 0)));
  heard();
  handle(Message::content(3, Content::denied()));
  EXPECT_TRUE(heard().empty()) << "the viewer gave up: no answer";
  handle(Message::put(3, chunkOf(value, 16'384)));
  EXPECT_TRUE(heard().empty()) << "a chunk of an operation that is over";
}

TEST_F(HostClipboardSessionTest, AnOperationWithoutProgressOrWhoseSendFailedEndsDenied) {
  heard();
  const Bytes value = textBytes(20'000);
  handle(Message::put(5, chunkOf(value, 0)));
  heard();
  // One timer fires although the permission check is scheduled as well: the delay selects timers,
  // it does not let ten seconds of shorter ones run.
  EXPECT_EQ(passTime(10s), 1);
  settle();
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(5, Content::denied())}));

  // Long enough for several chunks, so the failed send hits an operation that still has more to
  // deliver.
  board_->value = MirrorClipboardValue::text(std::string(40'000, 'x'));
  channel_->holdSends = true;
  handle(Message::request(6));
  ASSERT_TRUE(channel_->completeSend(false));
  settle();
  channel_->holdSends = false;
  const auto answer = heard();
  // The first message is the chunk whose send was reported as failed, since the fake channel
  // records it all the same. The second is the denial.
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[1], Message::content(6, Content::denied()));
}

TEST_F(HostClipboardSessionTest, LosingControlMidwayDeniesTheOperationAndItsLateResultIsDropped) {
  heard();
  const Bytes value = textBytes(20'000);
  handle(Message::put(9, chunkOf(value, 0)));
  heard();
  board_->hold();
  // The last chunk starts the write, which blocks in the board before it asks isCurrent. Losing
  // control then comes while the job is under way, and the session's queue stays free to handle
  // it.
  queue_->sync([&] { session_->handle(Message::put(9, chunkOf(value, 16'384))); });
  ASSERT_TRUE(board_->waitUntilHeld());
  queue_->sync([&] { session_->setControlled(false); });
  EXPECT_EQ(heard(),
            (std::vector<Message>{Message::capability(false), Message::content(9, Content::denied())}));
  board_->release();
  settle();
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(board_->writes.empty()) << "the write asked whether it was still wanted";
}

TEST_F(HostClipboardSessionTest, AJobThatOutlivedItsOperationKeepsNewOnesOutUntilItEnds) {
  heard();
  board_->value = MirrorClipboardValue::text("late");
  board_->hold();
  queue_->sync([&] { session_->handle(Message::request(1)); });
  ASSERT_TRUE(board_->waitUntilHeld());
  // The deadline ends operation 1 for the viewer, but the blocked read still occupies the worker.
  // Request 2 is refused for that reason, although no operation is active any more.
  passTime(10s);
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(1, Content::denied())}));
  queue_->sync([&] { session_->handle(Message::request(2)); });
  EXPECT_EQ(heard(), (std::vector<Message>{Message::content(2, Content::denied())}))
      << "the worker is still busy";
  board_->release();
  settle();
  EXPECT_TRUE(heard().empty()) << "the stale result is dropped";
  handle(Message::request(3));
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_FALSE(queue_->sync([&] { return session_->isWorkerBusy(); }));
}

TEST_F(HostClipboardSessionTest, NothingIsSentAfterDetach) {
  heard();
  board_->value = MirrorClipboardValue::text("gone");
  board_->hold();
  queue_->sync([&] { session_->handle(Message::request(1)); });
  ASSERT_TRUE(board_->waitUntilHeld());
  queue_->sync([&] { session_->detach(); });
  board_->release();
  settle();
  // Both delays the session uses are fired, to show that neither the idle deadline nor the
  // permission check speaks after detach.
  passTime(10s);
  passTime(1s);
  EXPECT_TRUE(heard().empty());
}

// The session's last outside reference goes while its worker's job runs (a
// read, and a write that asks afterwards whether it is still wanted): the
// session ends at once, on its own queue, and never on the worker's thread
// with the job that held it; the job's late result goes nowhere.
TEST_F(HostClipboardSessionTest, ASessionLetGoWhileItsWorkerRunsEndsOnItsOwnQueue) {
  // Only the session holds its permission check, and only the check holds
  // this mark: the mark goes where the session ends.
  class EndMark {
   public:
    explicit EndMark(std::shared_ptr<platform::DispatchQueue> queue) : queue_(std::move(queue)) {}
    // Runs wherever the last reference is dropped and reports whether that was on the session's
    // queue.
    ~EndMark() { onQueue_.set_value(queue_->isCurrent()); }
    std::future<bool> onQueue() { return onQueue_.get_future(); }

   private:
    const std::shared_ptr<platform::DispatchQueue> queue_;
    std::promise<bool> onQueue_;
  };
  const Bytes value = textBytes(100);
  // A put of 100 bytes is complete in its first chunk, so either message sends a job to the worker
  // right away.
  for (const Message& asked : {Message::request(1), Message::put(2, chunkOf(value, 0))}) {
    SCOPED_TRACE(std::holds_alternative<Message::Request>(asked.value) ? "read" : "write");
    auto mark = std::make_shared<EndMark>(queue_);
    // Taken before the mark is given away, because the test has no way to reach the promise
    // afterwards.
    std::future<bool> endedOnQueue = mark->onQueue();
    auto session =
        HostClipboardSession::create({queue_, platform::DispatchQueue::create("test.clipboard.own"), board_,
                                      true, [mark] { return mark != nullptr; }, 10s, timers_.timers()});
    // Leaves the permission check as the mark's sole holder. Keeping this reference would delay
    // the mark's end to the end of the loop body, on the test's thread.
    mark.reset();
    board_->hold();
    queue_->sync([&] {
      session->setChannel(channel_);
      session->advertise();
      session->handle(asked);
    });
    ASSERT_TRUE(board_->waitUntilHeld());
    heard();

    // The owner lets go on the session's queue, as the host session does.
    queue_->sync([&] { session.reset(); });
    board_->release();
    // Bounded, so a session kept alive by a leaked reference fails the test instead of hanging it.
    ASSERT_EQ(endedOnQueue.wait_for(hosttest::eventWait), std::future_status::ready);
    EXPECT_TRUE(endedOnQueue.get()) << "the session ended off its queue";
    settle();
    EXPECT_TRUE(heard().empty());
  }
  EXPECT_TRUE(board_->writes.empty()) << "the write asked whether it was still wanted";
}

}  // namespace
}  // namespace velmoria
