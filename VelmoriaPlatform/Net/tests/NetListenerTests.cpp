/*
 * Runs real listeners and clients over loopback and checks what a listener reports: its port, its
 * failures, its cancellation and what becomes of connections. Listeners and clients work on
 * dispatch queues while the test thread blocks on futures or probes until a state arrives.
 * Promises filled from state handlers can be set only once, so those handlers pick the states they
 * pass on or rely on a single report.
 */
#include "support/NetProbe.h"

#include <gtest/gtest.h>

#include <future>

namespace velmoria::platform {
namespace {

using namespace testing;

// A 16-byte identity of 3s and a 32-byte key of 4s. The identity must not contain zeros, or the
// TLS context would reject it.
NetPreSharedKey sharedKey() {
  return {Bytes(16, 3), SecretBytes(Bytes(32, 4))};
}

TEST(NetListenerTests, PortZeroBindsAFreePortKnownOnceReady) {
  auto queue = DispatchQueue::create("test.net.listener");
  auto listener = NetListener::create(pskParameters({sharedKey()}), 0, "127.0.0.1");
  // This listener is never started: creating one neither binds a port nor leaves the setup state.
  EXPECT_FALSE(listener->port());
  EXPECT_EQ(listener->state(), NetListenerState::setup());
  ListenerProbe probe(pskParameters({sharedKey()}), queue);
  const auto port = probe.waitForPort();
  EXPECT_NE(port, 0);
  EXPECT_EQ(probe.listener->port(), port);
  EXPECT_TRUE(probe.listener->state().isReady());
}

TEST(NetListenerTests, APortInUseFailsTheListenerWithoutRetrying) {
  auto queue = DispatchQueue::create("test.net.listener");
  ListenerProbe first(pskParameters({sharedKey()}), queue);
  const auto port = first.waitForPort();
  // The first listener still holds the port, so binding must fail with either setting.
  for (bool reuse : {false, true}) {
    auto parameters = pskParameters({sharedKey()});
    parameters.allowLocalEndpointReuse = reuse;  // allows TIME_WAIT reuse, never a second listener
    auto second = NetListener::create(parameters, port, "127.0.0.1");
    std::promise<NetListenerState> outcome;
    // A second report would make set_value() throw, so this also relies on a failed start
    // reporting exactly once.
    second->setStateHandler([&](const NetListenerState& state) { outcome.set_value(state); });
    second->start(queue);
    auto state = outcome.get_future().get();
    ASSERT_TRUE(state.isFailed());
    EXPECT_EQ(state.error()->kind, NetError::Kind::socket);
    // bind() failed before a port was published, so the number asked for does not show up here.
    EXPECT_FALSE(second->port());
  }
}

TEST(NetListenerTests, CancelledListenerStopsAccepting) {
  auto queue = DispatchQueue::create("test.net.listener");
  auto clientQueue = DispatchQueue::create("test.net.client");
  // Kept outside the block, because the client needs the number after the listener is gone.
  std::uint16_t port;
  {
    ListenerProbe probe(pskParameters({sharedKey()}), queue);
    port = probe.waitForPort();
  }  // cancelled and waited for here
  ConnectionProbe client(NetConnection::create(NetEndpoint{"127.0.0.1", port}, pskParameters({sharedKey()})));
  client.connection->start(clientQueue);
  // Nothing listens there any more: the connection waits to be let in.
  EXPECT_TRUE(client.waitFor([](const NetConnectionState& state) {
    return state.isWaiting() && state.error()->kind == NetError::Kind::connectionRefused;
  }));
}

TEST(NetListenerTests, ConnectionNobodyTakesIsClosed) {
  auto queue = DispatchQueue::create("test.net.listener");
  auto clientQueue = DispatchQueue::create("test.net.client");
  // No connection handler is installed, so accept() lets each socket go out of scope, which closes
  // it.
  auto listener = NetListener::create(pskParameters({sharedKey()}), 0, "127.0.0.1");
  std::promise<std::uint16_t> ready;
  listener->setStateHandler([&](const NetListenerState& state) {
    // Reading the port inside the handler works because it is stored before ready is reported.
    if (state.isReady()) ready.set_value(*listener->port());
  });
  listener->start(queue);
  ConnectionProbe client(NetConnection::create(NetEndpoint{"127.0.0.1", ready.get_future().get()},
                                               pskParameters({sharedKey()})));
  client.connection->start(clientQueue);
  auto outcome = client.waitForOutcome();
  ASSERT_TRUE(outcome && outcome->isFailed());
  // The socket closes without a TLS answer, so the client must not mistake this for the alert
  // about an unknown identity.
  EXPECT_NE(outcome->error()->kind, NetError::Kind::unknownPskIdentity);
  std::promise<void> cancelled;
  // Once started, handlers may be replaced only on the queue, hence the task. The new handler is
  // in place before cancel() is called, so the cancelled report cannot be missed.
  queue->async([&] {
    listener->setStateHandler([&](const NetListenerState& state) {
      if (state.isCancelled()) cancelled.set_value();
    });
    listener->cancel();
  });
  // The state is stored before the handler runs, so once this returns state() is already
  // cancelled.
  cancelled.get_future().wait();
  // cancelOnQueue() returns early the second time; another report would set the promise twice.
  listener->cancel();  // a second cancel changes nothing
  EXPECT_TRUE(listener->state().isCancelled());
}

TEST(NetListenerTests, HostNamesAreResolved) {
  auto queue = DispatchQueue::create("test.net.listener");
  auto clientQueue = DispatchQueue::create("test.net.client");
  ListenerProbe probe(pskParameters({sharedKey()}), queue);
  // "localhost" may name ::1 first, where nothing listens: the next address is tried.
  ConnectionProbe client(
      NetConnection::create(NetEndpoint{"localhost", probe.waitForPort()}, pskParameters({sharedKey()})));
  client.connection->start(clientQueue);
  auto outcome = client.waitForOutcome();
  ASSERT_TRUE(outcome && outcome->isReady())
      << (outcome && outcome->error() ? outcome->error()->message : "");
  // (An unknown name is not tried here: looking it up would ask the network's DNS server.)
  EXPECT_EQ(NetConnectionState::connectFailure(asio::error::host_not_found).error()->kind,
            NetError::Kind::hostNotFound);
}

TEST(NetListenerTests, ListensAndConnectsOverIpv6Loopback) {
  auto queue = DispatchQueue::create("test.net.listener");
  auto clientQueue = DispatchQueue::create("test.net.client");
  auto listener = NetListener::create(pskParameters({sharedKey()}), 0, "::1");
  // Shared with the connection handler, so the promise lives as long as either side needs it.
  auto accepted = std::make_shared<std::promise<NetEndpoint>>();
  std::promise<NetListenerState> outcome;
  listener->setStateHandler([&](const NetListenerState& state) {
    // cancelled is left out on purpose: it follows later from cancel(), when the promise has
    // already been set.
    if (state.isReady() || state.isFailed()) outcome.set_value(state);
  });
  listener->setNewConnectionHandler([accepted](const std::shared_ptr<NetConnection>& connection) {
    accepted->set_value(connection->endpoint());  // not started: closed as it goes
  });
  listener->start(queue);
  auto state = outcome.get_future().get();
  // A machine without IPv6 loopback cannot bind ::1; that says nothing about the listener, so the
  // test is skipped.
  if (state.isFailed()) {
    listener->cancel();
    GTEST_SKIP() << "no IPv6 loopback here: " << state.error()->message;
  }
  ConnectionProbe client(
      NetConnection::create(NetEndpoint{"::1", *listener->port()}, pskParameters({sharedKey()})));
  client.connection->start(clientQueue);
  auto peer = accepted->get_future();
  // A bounded wait, so a connection that never arrives fails the test and does not hang it.
  ASSERT_EQ(peer.wait_for(eventWait), std::future_status::ready);
  EXPECT_EQ(peer.get().host, "::1");
  // cancel() only queues the closing, so the queue is settled before the test's locals go.
  listener->cancel();
  settle(queue);
}

// An IPv6 address has colons of its own; without brackets the port in "::1:443" could not be told
// apart from the address.
TEST(NetEndpointTests, DescriptionBracketsIpv6) {
  EXPECT_EQ((NetEndpoint{"127.0.0.1", 5000}).description(), "127.0.0.1:5000");
  EXPECT_EQ((NetEndpoint{"::1", 443}).description(), "[::1]:443");
  EXPECT_EQ((NetEndpoint{"host.local", 7}).description(), "host.local:7");
}

}  // namespace
}  // namespace velmoria::platform
