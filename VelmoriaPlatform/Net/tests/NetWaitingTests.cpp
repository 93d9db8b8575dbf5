// Outgoing connections whose peer cannot be reached yet wait and try again
// instead of failing: on a timer, and at once when a network interface comes up.
#include "support/NetProbe.h"

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <string>

namespace velmoria::platform {
namespace {

using namespace testing;
using namespace std::chrono_literals;

NetPreSharedKey waitingKey() {
  return {Bytes(16, 3), SecretBytes(Bytes(32, 4))};
}

// A short interval lets many attempts fit into one wait: at 20ms, a ten-second eventWait leaves
// room for up to about 500.
NetParameters retryingEvery(std::chrono::milliseconds interval) {
  auto parameters = pskParameters({waitingKey()});
  parameters.connectRetryInterval = interval;
  return parameters;
}

// The waiting test comes first, so error() is dereferenced only for a state that is waiting.
bool isWaitingWith(const NetConnectionState& state, NetError::Kind kind) {
  return state.isWaiting() && state.error()->kind == kind;
}

TEST(NetWaitingTests, UnreachablePeersWaitAndEveryOtherConnectFailureFails) {
  struct Case {
    std::error_code error;
    bool waits;
    NetError::Kind kind;
  };
  // The first three codes wait and keep a kind of their own. A reset and a timeout both fail under
  // the general socket kind, while an unknown host fails but stays distinguishable.
  const Case cases[] = {
      {asio::error::connection_refused, true, NetError::Kind::connectionRefused},
      {asio::error::network_unreachable, true, NetError::Kind::networkUnreachable},
      {asio::error::host_unreachable, true, NetError::Kind::hostUnreachable},
      {asio::error::connection_reset, false, NetError::Kind::socket},
      {asio::error::timed_out, false, NetError::Kind::socket},
      {asio::error::host_not_found, false, NetError::Kind::hostNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.message());
    const auto state = NetConnectionState::connectFailure(c.error);
    EXPECT_EQ(state.isWaiting(), c.waits);
    EXPECT_EQ(state.isFailed(), !c.waits);
    EXPECT_EQ(state.error()->kind, c.kind);
  }
}

TEST(NetWaitingTests, ARefusedConnectionKeepsTryingUntilAListenerAppears) {
  // Nothing listens here yet, so the first attempt is refused; the same number is given to the
  // listener further down.
  const std::uint16_t port = unusedPort();
  auto clientQueue = DispatchQueue::create("test.net.client");
  ConnectionProbe client(NetConnection::create(NetEndpoint{"127.0.0.1", port}, retryingEvery(20ms)));
  client.connection->start(clientQueue);
  // Waiting has to be seen before the listener starts. Otherwise the first attempt could succeed,
  // and the state list checked below would lack its waiting entry.
  ASSERT_TRUE(client.waitFor(
      [](const auto& state) { return isWaitingWith(state, NetError::Kind::connectionRefused); }));

  auto serverQueue = DispatchQueue::create("test.net.server");
  // The null connection queue makes accepted connections run on serverQueue.
  ListenerProbe server(pskParameters({waitingKey()}), serverQueue, nullptr, port);
  ASSERT_EQ(server.waitForPort(), port);
  auto outcome = client.waitForOutcome();
  ASSERT_TRUE(outcome && outcome->isReady());
  // One waiting state however often it retried, then the handshake.
  EXPECT_EQ(client.states(),
            (std::vector{NetConnectionState::preparing(),
                         NetConnectionState::waiting(
                             NetError{NetError::Kind::connectionRefused, "Connection refused", std::nullopt}),
                         NetConnectionState::preparing(), NetConnectionState::ready()}));
  ASSERT_TRUE(server.accepted(0)->waitForOutcome()->isReady());
}

TEST(NetWaitingTests, CancellingAWaitingConnectionStopsItsRetriesAndLetsItGo) {
  auto clientQueue = DispatchQueue::create("test.net.client");
  // With 10ms between attempts, the cancel below lands while retries are still being scheduled.
  auto connection = NetConnection::create(NetEndpoint{"127.0.0.1", unusedPort()}, retryingEvery(10ms));
  std::weak_ptr<NetConnection> watch = connection;
  {
    ConnectionProbe client(connection);
    // From here the probe holds the test's only strong reference. Once the block ends, anything
    // that keeps the connection alive is a reference left inside its own machinery, which the weak
    // pointer reveals.
    connection.reset();
    client.connection->start(clientQueue);
    ASSERT_TRUE(client.waitFor([](const auto& state) { return state.isWaiting(); }));
    client.connection->cancel();
    ASSERT_TRUE(client.waitFor([](const auto& state) { return state.isCancelled(); }));
    // Cancelled must be the last state: a retry that still reported after it would put another
    // entry behind it.
    EXPECT_TRUE(client.states().back().isCancelled());
  }
  // Neither its retry timer nor its interface watch holds it any longer.
  settle(clientQueue);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace velmoria::platform
