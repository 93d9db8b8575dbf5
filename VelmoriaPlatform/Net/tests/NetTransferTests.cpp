#include "support/NetProbe.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

namespace velmoria::platform {
namespace {

using namespace testing;

NetPreSharedKey transferKey() {
  return {Bytes(16, 3), SecretBytes(Bytes(32, 4))};
}

// A ready client and its accepted server end, over loopback.
class NetTransferTests : public ::testing::Test {
 protected:
  void SetUp() override {
    port = server.waitForPort();
    ASSERT_NE(port, 0);
    client = std::make_shared<ConnectionProbe>(
        NetConnection::create(NetEndpoint{"127.0.0.1", port}, pskParameters({transferKey()})));
    client->connection->start(clientQueue);
    peer = server.accepted(0);
    ASSERT_TRUE(peer);
  }

  void waitUntilReady() {
    ASSERT_TRUE(client->waitForOutcome()->isReady());
    ASSERT_TRUE(peer->waitForOutcome()->isReady());
  }

  std::shared_ptr<DispatchQueue> serverQueue = DispatchQueue::create("test.net.server");
  std::shared_ptr<DispatchQueue> clientQueue = DispatchQueue::create("test.net.client");
  ListenerProbe server{pskParameters({transferKey()}), serverQueue};
  std::uint16_t port = 0;
  std::shared_ptr<ConnectionProbe> client;
  std::shared_ptr<ConnectionProbe> peer;
};

TEST_F(NetTransferTests, ManyFramesArriveWholeAndInCallOrder) {
  // Sent at once, before the handshake has finished and from two threads in
  // turn: each thread's frames keep their order, and no frame is cut into another.
  std::vector<Bytes> frames;
  for (std::size_t index = 0; index < 200; ++index) {
    Bytes frame(1 + (index * 7919) % 100000);
    frame[0] = static_cast<std::uint8_t>(index);
    std::iota(frame.begin() + 1, frame.end(), static_cast<std::uint8_t>(index));
    frames.push_back(std::move(frame));
  }
  std::mutex mutex;
  std::vector<std::size_t> completed;
  // Shared, so that the completion that sets it keeps it alive while it does.
  auto allSent = std::make_shared<std::promise<void>>();
  auto sentFuture = allSent->get_future();
  auto sendFrame = [&](std::size_t index) {
    client->connection->send(frames[index], [&, allSent, index](const Result<void, NetError>& result) {
      EXPECT_TRUE(result.ok());
      EXPECT_TRUE(clientQueue->isCurrent());
      bool last = false;
      {
        std::lock_guard lock(mutex);
        completed.push_back(index);
        last = completed.size() == frames.size();
      }
      // Set outside the lock: once it is set the test may return and take
      // the mutex with it.
      if (last) allSent->set_value();
    });
  };
  for (std::size_t index = 0; index < frames.size(); index += 2) sendFrame(index);
  std::thread other([&] {
    for (std::size_t index = 1; index < frames.size(); index += 2) sendFrame(index);
  });
  other.join();

  // The wire holds the even frames in order and the odd frames in order, each whole.
  std::size_t total = 0;
  for (const auto& frame : frames) total += frame.size();
  auto received = receiveAll(peer->connection, total);
  ASSERT_EQ(received.content.size(), total);
  ASSERT_EQ(sentFuture.wait_for(eventWait), std::future_status::ready);
  std::size_t offset = 0, nextEven = 0, nextOdd = 1;
  while (offset < total) {
    const std::size_t index = received.content[offset];
    std::size_t& expected = index % 2 == 0 ? nextEven : nextOdd;
    ASSERT_EQ(index, expected % 256);
    const auto& frame = frames[expected];
    ASSERT_TRUE(std::equal(frame.begin(), frame.end(),
                           received.content.begin() + static_cast<std::ptrdiff_t>(offset)));
    offset += frame.size();
    expected += 2;
  }
  // Completions came in the order each thread sent.
  std::vector<std::size_t> evens, odds;
  for (auto index : completed) (index % 2 ? odds : evens).push_back(index);
  EXPECT_TRUE(std::is_sorted(evens.begin(), evens.end()));
  EXPECT_TRUE(std::is_sorted(odds.begin(), odds.end()));
}

TEST_F(NetTransferTests, ReceiveHonoursItsMinimumAndMaximum) {
  waitUntilReady();
  client->connection->send(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto first = receiveOnce(peer->connection, 10, 6);  // a maximum below the minimum wins
  EXPECT_EQ(first.content, (Bytes{1, 2, 3, 4, 5, 6}));
  auto second = receiveOnce(peer->connection, 1, 100);
  EXPECT_EQ(second.content, (Bytes{7, 8, 9, 10}));

  // A minimum of 8 waits for the second of two sends.
  std::promise<Received> waiting;
  peer->connection->receive(
      8, 100, [&](const Result<NetReceived, NetError>& result) { waiting.set_value(Received::of(result)); });
  client->connection->send(Bytes{11, 12, 13});
  auto pending = waiting.get_future();
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  client->connection->send(Bytes{14, 15, 16, 17, 18});
  ASSERT_EQ(pending.wait_for(eventWait), std::future_status::ready);
  auto third = pending.get();
  EXPECT_EQ(third.content, (Bytes{11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_FALSE(third.complete);
  EXPECT_FALSE(third.error);
}

TEST_F(NetTransferTests, PeerCloseCompletesTheStreamAfterItsLastBytes) {
  waitUntilReady();
  client->connection->send(Bytes{1, 2, 3});
  auto head = receiveOnce(peer->connection, 3, 3);
  EXPECT_EQ(head.content, (Bytes{1, 2, 3}));
  client->connection->send(Bytes{4, 5});
  // Cancelled once its last bytes are written: they still arrive, with the end.
  std::promise<void> written;
  client->connection->send(Bytes{6}, [&](const Result<void, NetError>&) { written.set_value(); });
  written.get_future().wait();
  client->connection->cancel();
  auto tail = receiveOnce(peer->connection, 10, 100);  // fewer than the minimum: the stream ended
  EXPECT_EQ(tail.content, (Bytes{4, 5, 6}));
  EXPECT_TRUE(tail.complete);
  EXPECT_FALSE(tail.error);
  auto after = receiveOnce(peer->connection, 1, 100);
  EXPECT_TRUE(after.content.empty());
  EXPECT_TRUE(after.complete);
  EXPECT_TRUE(peer->connection->state().isReady());  // half-closed is not a failure
}

TEST_F(NetTransferTests, CancelReportsCancelledAndEndsPendingWork) {
  waitUntilReady();
  std::promise<Received> pendingReceive;
  client->connection->receive(1, 100, [&](const Result<NetReceived, NetError>& result) {
    pendingReceive.set_value(Received::of(result));
  });
  client->connection->cancel();
  client->connection->cancel();  // a second cancel changes nothing
  auto received = pendingReceive.get_future();
  ASSERT_EQ(received.wait_for(eventWait), std::future_status::ready);
  EXPECT_EQ(received.get().error, NetError::cancelled());

  std::promise<std::optional<NetError>> lateSend;
  client->connection->send(
      Bytes{1}, [&](const Result<void, NetError>& result) { lateSend.set_value(errorOf(result)); });
  EXPECT_EQ(lateSend.get_future().get(), NetError::cancelled());
  EXPECT_EQ(receiveOnce(client->connection, 1, 1).error, NetError::cancelled());

  ASSERT_TRUE(client->waitFor([](const auto& state) { return state.isCancelled(); }));
  auto states = client->states();
  EXPECT_EQ(states, (std::vector{NetConnectionState::preparing(), NetConnectionState::ready(),
                                 NetConnectionState::cancelled()}));
  // The peer sees the stream end.
  EXPECT_TRUE(receiveOnce(peer->connection, 1, 100).complete);
}

TEST_F(NetTransferTests, CancelBeforeReadyNeverReportsReady) {
  // A peer that takes the TCP connection but never answers the handshake:
  // the client stays preparing until it is cancelled.
  auto silentQueue = DispatchQueue::create("test.net.silent");
  auto silent = NetListener::create(pskParameters({transferKey()}), 0, "127.0.0.1");
  auto held = std::make_shared<std::vector<std::shared_ptr<NetConnection>>>();
  std::promise<std::uint16_t> silentPort;
  silent->setStateHandler([&](const NetListenerState& state) {
    if (state.isReady()) silentPort.set_value(*silent->port());
  });
  silent->setNewConnectionHandler(
      [held](const std::shared_ptr<NetConnection>& connection) { held->push_back(connection); });
  silent->start(silentQueue);

  auto early = std::make_shared<ConnectionProbe>(NetConnection::create(
      NetEndpoint{"127.0.0.1", silentPort.get_future().get()}, pskParameters({transferKey()})));
  std::promise<std::optional<NetError>> sent;
  early->connection->send(Bytes{1},
                          [&](const Result<void, NetError>& result) { sent.set_value(errorOf(result)); });
  early->connection->start(clientQueue);
  ASSERT_TRUE(early->waitFor([](const auto& state) { return state == NetConnectionState::preparing(); }));
  early->connection->cancel();
  ASSERT_TRUE(early->waitFor([](const auto& state) { return state.isCancelled(); }));
  EXPECT_EQ(sent.get_future().get(), NetError::cancelled());
  EXPECT_EQ(early->states(), (std::vector{NetConnectionState::preparing(), NetConnectionState::cancelled()}));
  silent->cancel();
  silentQueue->sync([held] { held->clear(); });
  settle(silentQueue);

  // Cancelled before start: start reports cancelled only.
  auto unstarted = std::make_shared<ConnectionProbe>(
      NetConnection::create(NetEndpoint{"127.0.0.1", port}, pskParameters({transferKey()})));
  unstarted->connection->cancel();
  unstarted->connection->start(clientQueue);
  ASSERT_TRUE(unstarted->waitFor([](const auto& state) { return state.isCancelled(); }));
  EXPECT_EQ(unstarted->states(), (std::vector{NetConnectionState::cancelled()}));
}

}  // namespace
}  // namespace velmoria::platform

namespace velmoria::platform {
namespace {

using namespace testing;

TEST(NetQueueTests, AStartedConnectionKeepsItsQueueUntilItEnds) {
  auto serverQueue = DispatchQueue::create("test.net.server");
  ListenerProbe server(pskParameters({transferKey()}), serverQueue);
  auto clientQueue = DispatchQueue::create("test.net.client");
  std::weak_ptr<DispatchQueue> watch = clientQueue;
  auto client = std::make_shared<ConnectionProbe>(
      NetConnection::create(NetEndpoint{"127.0.0.1", server.waitForPort()}, pskParameters({transferKey()})));
  client->connection->start(clientQueue);
  clientQueue.reset();
  ASSERT_TRUE(client->waitForOutcome()->isReady());
  auto peer = server.accepted(0);
  ASSERT_TRUE(peer->waitForOutcome()->isReady());
  peer->connection->send(Bytes{1, 2});
  EXPECT_EQ(receiveOnce(client->connection, 2, 2).content, (Bytes{1, 2}));
  EXPECT_FALSE(watch.expired());
  client.reset();  // cancelled and settled: the connection lets its queue go
  for (int i = 0; i < 1000 && !watch.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace velmoria::platform
