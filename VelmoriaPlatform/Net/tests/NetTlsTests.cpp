#include "support/NetProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace velmoria::platform {
namespace {

using namespace testing;

NetPreSharedKey key(std::uint8_t seed) {
  return NetPreSharedKey{Bytes(16, static_cast<std::uint8_t>(seed + 1)),
                         Bytes(32, static_cast<std::uint8_t>(seed + 100))};
}

class NetTlsTests : public ::testing::Test {
 protected:
  // A client on 127.0.0.1 to `port`, started on the client queue.
  std::shared_ptr<ConnectionProbe> connect(std::uint16_t port, NetParameters parameters) {
    auto probe = std::make_shared<ConnectionProbe>(
        NetConnection::create(NetEndpoint{"127.0.0.1", port}, std::move(parameters)));
    probe->connection->start(clientQueue);
    return probe;
  }

  std::shared_ptr<DispatchQueue> serverQueue = DispatchQueue::create("test.net.server");
  std::shared_ptr<DispatchQueue> clientQueue = DispatchQueue::create("test.net.client");
};

TEST_F(NetTlsTests, HandshakeCompletesWithEachCipherSuite) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  const auto port = server.waitForPort();
  ASSERT_NE(port, 0);
  std::size_t index = 0;
  for (std::uint16_t suite : {chachaSuite, aesSuite}) {
    SCOPED_TRACE(suite);
    auto client = connect(port, pskParameters({key(0)}, {suite}));
    auto accepted = server.accepted(index++);
    ASSERT_TRUE(accepted);
    auto outcome = client->waitForOutcome();
    ASSERT_TRUE(outcome && outcome->isReady());
    ASSERT_TRUE(accepted->waitForOutcome()->isReady());
    EXPECT_EQ(client->connection->cipherSuite(), suite);
    EXPECT_EQ(accepted->connection->cipherSuite(), suite);
    EXPECT_EQ(accepted->connection->endpoint().host, "127.0.0.1");
  }
}

TEST_F(NetTlsTests, ClientAndServerPreferChachaInOrder) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  auto client = connect(server.waitForPort(), pskParameters({key(0)}));
  ASSERT_TRUE(client->waitForOutcome()->isReady());
  EXPECT_EQ(client->connection->cipherSuite(), chachaSuite);
}

TEST_F(NetTlsTests, ServerChoosesTheKeyByIdentityAmongMany) {
  // Accepted connections run on another queue than the listener's.
  auto connectionQueue = DispatchQueue::create("test.net.accepted");
  ListenerProbe server(pskParameters({key(0), key(1), key(2)}), serverQueue, connectionQueue);
  const auto port = server.waitForPort();
  for (std::uint8_t seed : {1, 2, 0}) {
    SCOPED_TRACE(int(seed));
    auto client = connect(port, pskParameters({key(seed)}));
    auto outcome = client->waitForOutcome();
    ASSERT_TRUE(outcome && outcome->isReady())
        << (outcome && outcome->error() ? outcome->error()->message : "");
  }
}

TEST_F(NetTlsTests, UnknownIdentityIsClassifiedAsSuch) {
  ListenerProbe server(pskParameters({key(0), key(1)}), serverQueue);
  auto client = connect(server.waitForPort(), pskParameters({key(7)}));
  auto outcome = client->waitForOutcome();
  ASSERT_TRUE(outcome && outcome->isFailed());
  EXPECT_EQ(outcome->error()->kind, NetError::Kind::unknownPskIdentity) << outcome->error()->message;
  EXPECT_EQ(outcome->error()->tlsAlert, 115);
  // The refusing side fails too, as an ordinary TLS failure.
  auto accepted = server.accepted(0)->waitForOutcome();
  ASSERT_TRUE(accepted && accepted->isFailed());
  EXPECT_EQ(accepted->error()->kind, NetError::Kind::tls);
}

TEST_F(NetTlsTests, WrongKeyWithAKnownIdentityIsAnotherFailure) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  const auto port = server.waitForPort();
  for (auto suite : {chachaSuite, aesSuite}) {
    SCOPED_TRACE(suite);
    auto wrong = key(0);
    wrong.key[31] ^= 1;
    auto outcome = connect(port, pskParameters({wrong}, {suite}))->waitForOutcome();
    ASSERT_TRUE(outcome && outcome->isFailed());
    EXPECT_EQ(outcome->error()->kind, NetError::Kind::tls) << outcome->error()->message;
    // The server cannot read the client's Finished: bad_record_mac (20) or decrypt_error (51).
    EXPECT_TRUE(outcome->error()->tlsAlert == 20 || outcome->error()->tlsAlert == 51);
  }
}

TEST_F(NetTlsTests, ExportedKeyingMaterialAgreesAcrossEndsAndDiffersAcrossConnections) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  const auto port = server.waitForPort();
  std::vector<Bytes> bindings;
  for (std::size_t index = 0; index < 2; ++index) {
    auto client = connect(port, pskParameters({key(0)}));
    auto accepted = server.accepted(index);
    ASSERT_TRUE(client->waitForOutcome()->isReady());
    ASSERT_TRUE(accepted->waitForOutcome()->isReady());
    auto mine = client->connection->exportKeyingMaterial("velmoria mirror bind", 32);
    auto theirs = accepted->connection->exportKeyingMaterial("velmoria mirror bind", 32);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->size(), 32u);
    EXPECT_EQ(*mine, *theirs);
    EXPECT_NE(client->connection->exportKeyingMaterial("another label", 32), mine);
    // Called from the connection's own queue it answers inline.
    auto onQueue = clientQueue->sync(
        [&] { return client->connection->exportKeyingMaterial("velmoria mirror bind", 32); });
    EXPECT_EQ(onQueue, mine);
    bindings.push_back(*mine);
  }
  EXPECT_NE(bindings[0], bindings[1]);
}

TEST_F(NetTlsTests, NoKeyingMaterialBeforeReadyOrAfterCancel) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  auto connection =
      NetConnection::create(NetEndpoint{"127.0.0.1", server.waitForPort()}, pskParameters({key(0)}));
  EXPECT_FALSE(connection->exportKeyingMaterial("velmoria mirror bind", 32));  // not started
  ConnectionProbe client(connection);
  connection->start(clientQueue);
  ASSERT_TRUE(client.waitForOutcome()->isReady());
  connection->cancel();
  ASSERT_TRUE(client.waitFor([](const auto& state) { return state.isCancelled(); }));
  EXPECT_FALSE(connection->exportKeyingMaterial("velmoria mirror bind", 32));
}

TEST_F(NetTlsTests, UnusableParametersFailBeforeAnythingIsSent) {
  struct Case {
    const char* name = nullptr;
    NetParameters parameters;
  };
  const Case cases[] = {
      {"identity with a zero byte", pskParameters({{Bytes{1, 0, 2}, Bytes(32, 9)}})},
      {"empty identity", pskParameters({{Bytes{}, Bytes(32, 9)}})},
      {"identity over 256 bytes", pskParameters({{Bytes(257, 1), Bytes(32, 9)}})},
      {"empty key", pskParameters({{Bytes(16, 1), Bytes{}}})},
      {"no key to offer", pskParameters({})},
      {"no cipher suite", pskParameters({key(0)}, {})},
      {"unknown cipher suite", pskParameters({key(0)}, {0xFFFE})},
  };
  // A listener that accepts any connection: none may even arrive.
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  const auto port = server.waitForPort();
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto outcome = connect(port, item.parameters)->waitForOutcome();
    ASSERT_TRUE(outcome && outcome->isFailed());
    EXPECT_EQ(outcome->error()->kind, NetError::Kind::invalidParameters);
    EXPECT_FALSE(outcome->error()->message.empty());
  }
  auto zero = connect(port, cases[0].parameters)->waitForOutcome();
  EXPECT_EQ(zero->error()->message, "Pre-shared-key identity holds a zero byte");
  // A listener given such an identity fails to start.
  ListenerProbe refusing(pskParameters({key(0), {Bytes{5, 0}, Bytes(32, 1)}}), serverQueue);
  EXPECT_EQ(refusing.waitForPort(), 0);
  ASSERT_TRUE(refusing.listener->state().isFailed());
  EXPECT_EQ(refusing.listener->state().error()->kind, NetError::Kind::invalidParameters);
  // None of them opened a TCP connection: the first one accepted is this valid client's.
  auto valid = connect(port, pskParameters({key(0)}));
  ASSERT_TRUE(valid->waitForOutcome()->isReady());
  ASSERT_TRUE(server.accepted(0));
  EXPECT_EQ(server.acceptedCount(), 1u);
}

}  // namespace
}  // namespace velmoria::platform
