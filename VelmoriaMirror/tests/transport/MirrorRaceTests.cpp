/*
 * Races real loopback connections through MirrorRace and checks which channel, if any, reaches the
 * done callback and what becomes of the others. The fixture puts servers with different behaviour
 * on different addresses at one port; a test starts a race over some of them, plays the server
 * side and waits on mailboxes for results. ManualRaceSchedule stands in for the race's timers
 * where a test must decide when a wait ends, while other tests let the real timers run. The
 * fixture's tests run once with an IPv4 and once with an IPv6 answering address.
 */
#include "VelmoriaMirror/Race/MirrorRace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/tests/transport/support/ChannelProbe.h"
#include "VelmoriaMirror/tests/transport/support/LogCapture.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"
#include "VelmoriaMirror/tests/transport/support/SilentServer.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using loopback::ChannelProbe;
using loopback::LoopbackServer;
using loopback::Mailbox;
using loopback::SilentServer;

// Grace waits and timeouts the test fires by hand, on the race's queue.
class ManualRaceSchedule {
 public:
  // The flag is shared with the Cancel given to the race, so copies of a request taken out of the
  // mailbox still see a later cancellation.
  struct Request {
    MirrorRace::Seconds delay;
    std::function<void()> work;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };

  // Holds the queue weakly: the test winds it down at its end.
  explicit ManualRaceSchedule(const std::shared_ptr<platform::DispatchQueue>& queue) : queue_(queue) {}

  // The returned function holds the mailbox itself and not this object, so the race may keep it
  // for as long as it likes.
  MirrorRace::Schedule schedule() {
    return [requests = requests_](MirrorRace::Seconds delay, std::function<void()> work) {
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      requests->add({delay, std::move(work), cancelled});
      return MirrorRace::Cancel([cancelled] { *cancelled = true; });
    };
  }

  // Waits for the first request of `delay` and runs it on the queue, unless cancelled.
  bool fire(MirrorRace::Seconds delay) {
    // Blocks until the race has asked for this delay, so a test may call fire() without first
    // waiting for the request.
    if (!requests_->waitFor([delay](const auto& all) {
          return std::any_of(all.begin(), all.end(), [delay](const Request& r) { return r.delay == delay; });
        })) {
      return false;
    }
    // Requests stay in the mailbox after firing: a second fire() of the same delay would pick the
    // same first request again.
    for (const Request& request : requests_->items()) {
      if (request.delay != delay) continue;
      auto queue = queue_.lock();
      if (!queue) return false;
      // The flag is read when the work's turn comes on the queue, so a cancellation by work queued
      // earlier still counts. The result of fire() is true either way: it tells that the request
      // was found and queued, not that its work ran.
      queue->async([request] {
        if (!*request.cancelled) request.work();
      });
      return true;
    }
    return false;
  }

  std::vector<Request> requests() const { return requests_->items(); }
  // Looks at the requests made so far without waiting, so a false result means something once the
  // race has reached its end.
  bool wasRequested(MirrorRace::Seconds delay) const {
    for (const Request& request : requests_->items()) {
      if (request.delay == delay) return true;
    }
    return false;
  }
  // Also false when no such delay was requested; a true result proves both the request and its
  // cancellation.
  bool isCancelled(MirrorRace::Seconds delay) const {
    for (const Request& request : requests_->items()) {
      if (request.delay == delay) return *request.cancelled;
    }
    return false;
  }

 private:
  std::weak_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<Mailbox<Request>> requests_ = std::make_shared<Mailbox<Request>>();
};

// The two delays must differ, because the manual schedule tells a timeout from a grace wait by its
// delay alone.
constexpr MirrorRace::Seconds timeout = 10s;
constexpr MirrorRace::Seconds grace = 300ms;

// Loopback addresses at one port: the answering TLS server on the address
// under test, nothing at 127.0.0.2 (refused: its connection waits for a
// listener, never fails), a TCP server that never speaks TLS at 127.0.0.3,
// and a TLS server with another key at 127.0.0.4 (its handshake fails).
class MirrorRaceTest : public testing::TestWithParam<std::string> {
 protected:
  static constexpr const char* refused = "127.0.0.2";
  static constexpr const char* silentHost = "127.0.0.3";
  static constexpr const char* wrongKeyHost = "127.0.0.4";

  void SetUp() override {
    answering_ = std::make_unique<LoopbackServer>(loopback::freshValues(), answer());
    ASSERT_TRUE(answering_->isReady());
    // Takes the answering server's port, because a race gets a list of addresses but a single port
    // for all of them.
    silent_ = std::make_unique<SilentServer>(silentHost, answering_->port());
    ASSERT_TRUE(silent_->isListening());
  }

  // Channels handed over belong to the test by now, so they are ended here even when a failed
  // assertion left the test early. The null entries come from races that ended without a winner.
  // The mailbox goes before the queue, as it may hold the last references to channels.
  void TearDown() override {
    for (const auto& channel : done_->items()) {
      if (channel) channel->cancel();
    }
    done_.reset();
    loopback::releaseWhenIdle(queue_);
  }

  const std::string& answer() const { return GetParam(); }

  // A race over `addresses` on its own queue; `done` results land in done_.
  std::shared_ptr<MirrorRace> race(std::vector<std::string> addresses, bool manual = true,
                                   MirrorRace::Seconds raceTimeout = timeout) {
    MirrorSessionValues values = answering_->clientValues();
    values.addresses = std::move(addresses);
    // Without a manual schedule the race gets a null one and runs on its real timers.
    auto race = MirrorRace::create(values, queue_, {.timeout = raceTimeout, .grace = grace},
                                   manual ? schedule_.schedule() : nullptr);
    // Captures the mailbox current at this call, so a test that replaces done_ for its next race
    // cannot receive a late result of this one there.
    race->start([done = done_, messages = winnerMessages_](std::shared_ptr<MirrorChannel> channel) {
      // Set inside done: nothing the peer sends after the hand-over is missed.
      if (channel) {
        channel->onMessage = [messages](MirrorMessage message) { messages->add(std::move(message)); };
      }
      done->add(std::move(channel));
    });
    return race;
  }

  // Null stands both for no result in time and for a race that ended without a winner; tests
  // expecting the latter look into done_ themselves.
  std::shared_ptr<MirrorChannel> winner() {
    if (!done_->waitForCount(1)) return nullptr;
    return done_->items().front();
  }

  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.race");
  ManualRaceSchedule schedule_{queue_};
  std::unique_ptr<LoopbackServer> answering_;
  std::unique_ptr<SilentServer> silent_;
  std::shared_ptr<Mailbox<std::shared_ptr<MirrorChannel>>> done_ =
      std::make_shared<Mailbox<std::shared_ptr<MirrorChannel>>>();
  std::shared_ptr<Mailbox<MirrorMessage>> winnerMessages_ = std::make_shared<Mailbox<MirrorMessage>>();
};

TEST_P(MirrorRaceTest, FirstAddressReadyWinsAtOnceAndIsHandedOverReady) {
  // The silent address never gets ready or fails, so the win cannot come from the race having run
  // out of rivals.
  auto race = this->race({answer(), silentHost});
  auto server = ChannelProbe::serve(answering_->accepted(0));
  const auto channel = winner();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->connection()->endpoint().host, answer());
  EXPECT_TRUE(channel->connection()->state().isReady());
  EXPECT_FALSE(schedule_.wasRequested(grace));
  EXPECT_TRUE(schedule_.isCancelled(timeout));

  // The handed-over channel talks both ways.
  server->channel->send(MirrorMessage::control(true));
  channel->send(MirrorMessage::takeControl());
  ASSERT_TRUE(winnerMessages_->waitForCount(1));
  EXPECT_EQ(winnerMessages_->items().front(), MirrorMessage::control(true));
  ASSERT_TRUE(server->waitForMessages(1));
  EXPECT_EQ(server->messages->items().front(), MirrorMessage::takeControl());
  channel->cancel();
}

// Neither earlier address fails: one waits for a listener, the other hangs in its handshake. The
// last address can therefore win through the end of the grace wait alone, which the test fires by
// hand.
TEST_P(MirrorRaceTest, LaterAddressWinsWhenTheGraceWaitEndsAndLosersAreCancelled) {
  auto race = this->race({refused, silentHost, answer()});
  auto server = ChannelProbe::serve(answering_->accepted(0));
  // Makes sure the silent server has a connection to lose, so that its closing below shows the
  // loser being cancelled.
  ASSERT_TRUE(silent_->waitForAccepted(1));
  ASSERT_TRUE(server->waitForReady());
  // The answering address is ready but the silentHost one has not failed: wait.
  ASSERT_TRUE(schedule_.fire(grace));
  const auto channel = winner();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->connection()->endpoint().host, answer());
  EXPECT_TRUE(silent_->waitForClosed(1));
  EXPECT_EQ(schedule_.requests().size(), 2u);  // the timeout and one grace wait
  channel->cancel();
}

// The wrong key turns the first address into a real failure, unlike a refused one. With nothing
// earlier left to wait for, the second address wins although the manual schedule would hold any
// wait forever.
TEST_P(MirrorRaceTest, LaterAddressWinsWithoutWaitingOnceEveryEarlierOneFailed) {
  LoopbackServer wrongKey(loopback::freshValues(), wrongKeyHost, answering_->port());
  ASSERT_TRUE(wrongKey.isReady());
  auto race = this->race({wrongKeyHost, answer()});
  // Runs the server side of the failing handshake.
  loopback::RawPeer declinedPeer(wrongKey.accepted(0));
  auto server = ChannelProbe::serve(answering_->accepted(0));
  const auto channel = winner();  // no grace wait is ever fired here
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->connection()->endpoint().host, answer());
  channel->cancel();
}

TEST_P(MirrorRaceTest, EveryAddressFailingGivesNoneAtOnce) {
  LoopbackServer wrongKey(loopback::freshValues(), wrongKeyHost, answering_->port());
  ASSERT_TRUE(wrongKey.isReady());
  // The same address twice makes two separate connections, accepted as 0 and 1, and both have to
  // fail before the race ends.
  auto race = this->race({wrongKeyHost, wrongKeyHost});
  loopback::RawPeer first(wrongKey.accepted(0));
  loopback::RawPeer second(wrongKey.accepted(1));
  ASSERT_TRUE(done_->waitForCount(1));
  EXPECT_EQ(done_->items().front(), nullptr);
  // No connection became ready, so there was nothing to hold back for a grace wait.
  EXPECT_FALSE(schedule_.wasRequested(grace));
}

// The race's own timeout, real and short: the refusals on loopback come at
// once, long before it.
TEST_P(MirrorRaceTest, EveryAddressRefusingIsToldApartFromOtherEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> addresses;
    bool everyAddressRefused;
  };
  const Case cases[] = {
      {"nobody listens at either address", {refused, refused}, true},
      {"one address answers TCP but never TLS", {refused, silentHost}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh mailbox for each race, since waitForCount(1) would be satisfied at once by the
    // previous result.
    done_ = std::make_shared<Mailbox<std::shared_ptr<MirrorChannel>>>();
    // Refused connections wait rather than fail, so these races end through the timeout; it is
    // real and short here.
    auto race = this->race(c.addresses, false, 1s);
    ASSERT_TRUE(done_->waitForCount(1));
    EXPECT_EQ(done_->items().front(), nullptr);
    // Starts as the opposite of the expected value, so the check fails if the block on the queue
    // does not set it.
    bool refusedEverywhere = !c.everyAddressRefused;
    // Reads the race's state on the queue the race runs on, not beside it from the test thread.
    queue_->sync([&] { refusedEverywhere = race->everyAddressRefused(); });
    EXPECT_EQ(refusedEverywhere, c.everyAddressRefused);
  }
  // A failed handshake is no refusal either.
  LoopbackServer wrongKey(loopback::freshValues(), wrongKeyHost, answering_->port());
  ASSERT_TRUE(wrongKey.isReady());
  done_ = std::make_shared<Mailbox<std::shared_ptr<MirrorChannel>>>();
  auto race = this->race({wrongKeyHost});
  loopback::RawPeer peer(wrongKey.accepted(0));
  ASSERT_TRUE(done_->waitForCount(1));
  bool refusedEverywhere = true;
  queue_->sync([&] { refusedEverywhere = race->everyAddressRefused(); });
  EXPECT_FALSE(refusedEverywhere);
}

// An empty list ends the race before any timer is asked for, the timeout included.
TEST_P(MirrorRaceTest, NoAddressGivesNone) {
  auto race = this->race({});
  ASSERT_TRUE(done_->waitForCount(1));
  EXPECT_EQ(done_->items().front(), nullptr);
  EXPECT_TRUE(schedule_.requests().empty());
}

TEST_P(MirrorRaceTest, TimeoutGivesNoneAndCancelsEveryConnection) {
  auto race = this->race({silentHost});
  // Fires the timeout after the connection is accepted, so that there is one for the timeout to
  // close.
  ASSERT_TRUE(silent_->waitForAccepted(1));
  ASSERT_TRUE(schedule_.fire(timeout));
  ASSERT_TRUE(done_->waitForCount(1));
  EXPECT_EQ(done_->items().front(), nullptr);
  EXPECT_TRUE(silent_->waitForClosed(1));
}

TEST_P(MirrorRaceTest, CancelStopsTheRaceWithoutCallingDone) {
  auto race = this->race({silentHost});
  ASSERT_TRUE(silent_->waitForAccepted(1));
  race->cancel();
  EXPECT_TRUE(silent_->waitForClosed(1));
  ASSERT_TRUE(schedule_.fire(timeout));  // too late: ignored
  // Waits behind the work that fire() queued, so the count below is read after the late timeout
  // had its turn.
  queue_->sync([] {});
  EXPECT_EQ(done_->size(), 0u);
}

// Once handed over, the winner is no longer the race's to end. A message that reaches the server
// after the cancel shows that the connection itself still works, beyond the channel not being
// marked as ended.
TEST_P(MirrorRaceTest, CancelAfterTheWinnerLeavesItRunning) {
  auto race = this->race({answer()});
  auto server = ChannelProbe::serve(answering_->accepted(0));
  const auto channel = winner();
  ASSERT_TRUE(channel);
  race->cancel();
  queue_->sync([] {});
  channel->send(MirrorMessage::keyFrameRequest());
  ASSERT_TRUE(server->waitForMessages(1));
  EXPECT_FALSE(queue_->sync([&] { return channel->ended(); }));
  EXPECT_EQ(done_->size(), 1u);
  channel->cancel();
}

// The same addresses as in the manual grace test, this time with the real 300 ms wait: the two
// earlier ones stay undecided and the last one wins well inside the 10 s timeout.
TEST_P(MirrorRaceTest, RealGraceWaitHandsOverTheLaterAddress) {
  auto race = this->race({refused, silentHost, answer()}, false);
  auto server = ChannelProbe::serve(answering_->accepted(0));
  const auto channel = winner();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->connection()->endpoint().host, answer());
  channel->cancel();
}

TEST_P(MirrorRaceTest, RealTimeoutGivesNone) {
  auto race = this->race({silentHost}, false, 200ms);
  ASSERT_TRUE(done_->waitForCount(1));
  EXPECT_EQ(done_->items().front(), nullptr);
  EXPECT_TRUE(silent_->waitForClosed(1));
}

// A refused address is no failure: its connection waits and tries again, so
// a host whose listener comes up after the first attempt was refused is
// still reached, with the real grace wait and timeout.
TEST(MirrorRace, AListenerThatAppearsLaterIsReachedWithinTheTimeout) {
  const std::string host = "127.0.0.2";
  const std::uint16_t port = loopback::unusedPort(host);
  // Made before any server exists, because the race and the late server must share the same key
  // and port.
  const MirrorSessionValues values = loopback::freshValues({host}, port);
  auto queue = platform::DispatchQueue::create("test.race");
  auto done = std::make_shared<Mailbox<std::shared_ptr<MirrorChannel>>>();
  // In place before the race starts, so the line about the refused attempt cannot be missed.
  loopback::LogCapture log(platform::LogLevel::info);
  auto race = MirrorRace::create(values, queue, {.timeout = timeout, .grace = grace});
  race->start([done](std::shared_ptr<MirrorChannel> channel) { done->add(std::move(channel)); });

  // The race's connection was refused and waits.
  ASSERT_TRUE(log.waitFor(host + ":" + std::to_string(port) + " waiting: Connection refused"));
  // Lets work already queued finish first, so that a result caused by the refusal would show in
  // the count.
  queue->sync([] {});
  EXPECT_EQ(done->size(), 0u);
  {
    // Listens with the very values the race was given, so the waiting connection can complete its
    // handshake on a later attempt.
    LoopbackServer late(values, host, port);
    ASSERT_TRUE(late.isReady());
    auto server = ChannelProbe::serve(late.accepted(0));
    ASSERT_TRUE(done->waitForCount(1));
    const auto channel = done->items().front();
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->connection()->endpoint().host, host);
    channel->cancel();
  }
  // The race and the mailbox let go of their references first, and the queue is wound down last.
  race.reset();
  done.reset();
  loopback::releaseWhenIdle(queue);
}

INSTANTIATE_TEST_SUITE_P(Loopback, MirrorRaceTest, testing::Values("127.0.0.1", "::1"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Test names may hold letters, digits and underscores, so the addresses
                           // themselves cannot serve as names.
                           return info.param == "::1" ? std::string("IPv6") : std::string("IPv4");
                         });

}  // namespace
}  // namespace velmoria
