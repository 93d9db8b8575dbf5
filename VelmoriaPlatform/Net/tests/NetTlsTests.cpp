/*
 * Checks the TLS side of connections end to end: suites, choice of key, how failures are
 * classified, exported keying material and unusable parameters. Most tests start a ListenerProbe
 * on the server queue, connect clients on the client queue and compare the states both ends reach.
 * The last test uses a blocking client written on plain OpenSSL, to offer versions and suites that
 * NetParameters does not allow. Accepted connections are looked up by index, so clients that are
 * matched this way must connect one after another.
 */
#include "support/NetProbe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace velmoria::platform {
namespace {

using namespace testing;

// Different seeds differ in both identity and key: key(0) has sixteen 1s and thirty-two 100s,
// key(7) has 8s and 107s. Adding 1 keeps the identity of seed 0 free of zero bytes, which
// checkKey() would reject.
NetPreSharedKey key(std::uint8_t seed) {
  return NetPreSharedKey{Bytes(16, static_cast<std::uint8_t>(seed + 1)),
                         SecretBytes(Bytes(32, static_cast<std::uint8_t>(seed + 100)))};
}

// Gives each test two queues of its own, so that server and client callbacks do not share one
// while the test thread waits for both.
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
  // The client offers a single suite per round, which forces the choice; the server stays the same
  // throughout.
  for (std::uint16_t suite : {chachaSuite, aesSuite}) {
    SCOPED_TRACE(suite);
    auto client = connect(port, pskParameters({key(0)}, {suite}));
    // Rounds run one at a time, so the accepted connection with this index is the peer of the
    // client just started.
    auto accepted = server.accepted(index++);
    ASSERT_TRUE(accepted);
    auto outcome = client->waitForOutcome();
    ASSERT_TRUE(outcome && outcome->isReady());
    ASSERT_TRUE(accepted->waitForOutcome()->isReady());
    // Both ends are asked, since each reads the suite from its own session.
    EXPECT_EQ(client->connection->cipherSuite(), suite);
    EXPECT_EQ(accepted->connection->cipherSuite(), suite);
    EXPECT_EQ(accepted->connection->endpoint().host, "127.0.0.1");
  }
}

TEST_F(NetTlsTests, ClientAndServerPreferChachaInOrder) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  // Both ends use the same default suites, so the outcome shows which one comes first. With
  // differing orders the server's would decide, as its context sets the server-preference option.
  auto client = connect(server.waitForPort(), pskParameters({key(0)}));
  ASSERT_TRUE(client->waitForOutcome()->isReady());
  EXPECT_EQ(client->connection->cipherSuite(), chachaSuite);
}

TEST_F(NetTlsTests, ServerChoosesTheKeyByIdentityAmongMany) {
  // Accepted connections run on another queue than the listener's.
  auto connectionQueue = DispatchQueue::create("test.net.accepted");
  ListenerProbe server(pskParameters({key(0), key(1), key(2)}), serverQueue, connectionQueue);
  const auto port = server.waitForPort();
  // Starts with 1, not 0: a server that simply used its first key would fail in the very first
  // round.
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
  // The identity offered is sixteen 8s, while the server knows only 1s and 2s. serverKey() finds
  // nothing and returns 0.
  auto client = connect(server.waitForPort(), pskParameters({key(7)}));
  auto outcome = client->waitForOutcome();
  ASSERT_TRUE(outcome && outcome->isFailed());
  EXPECT_EQ(outcome->error()->kind, NetError::Kind::unknownPskIdentity) << outcome->error()->message;
  // 115 is the TLS alert number for unknown_psk_identity. Having received it is what lets the
  // client name the cause.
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
    // The key is copied out to be altered, then wrapped again; the identity stays as it was, so
    // the server does find an entry.
    Bytes changed(wrong.key.reveal().begin(), wrong.key.reveal().end());
    // Flips the lowest bit of the last byte: 100 becomes 101. One differing bit is enough for the
    // two ends to derive unrelated session keys.
    changed[31] ^= 1;
    wrong.key = SecretBytes(std::move(changed));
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
  // Keeps one export per connection, to be compared after the loop.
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
    // The label goes into the derivation, so the same connection gives other bytes under another
    // label.
    EXPECT_NE(client->connection->exportKeyingMaterial("another label", 32), mine);
    // Called from the connection's own queue it answers inline.
    auto onQueue = clientQueue->sync(
        [&] { return client->connection->exportKeyingMaterial("velmoria mirror bind", 32); });
    EXPECT_EQ(onQueue, mine);
    bindings.push_back(*mine);
  }
  // Key, label and length were the same both times, so the difference comes from the handshakes
  // themselves. This is what allows the value to stand for one particular connection.
  EXPECT_NE(bindings[0], bindings[1]);
}

TEST_F(NetTlsTests, NoKeyingMaterialBeforeReadyOrAfterCancel) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  auto connection =
      NetConnection::create(NetEndpoint{"127.0.0.1", server.waitForPort()}, pskParameters({key(0)}));
  // Without a finished handshake there is no secret to derive from, so the result is empty.
  EXPECT_FALSE(connection->exportKeyingMaterial("velmoria mirror bind", 32));  // not started
  ConnectionProbe client(connection);
  connection->start(clientQueue);
  ASSERT_TRUE(client.waitForOutcome()->isReady());
  connection->cancel();
  // Waits for the state because cancelling may complete on the connection's queue after cancel()
  // has returned.
  ASSERT_TRUE(client.waitFor([](const auto& state) { return state.isCancelled(); }));
  EXPECT_FALSE(connection->exportKeyingMaterial("velmoria mirror bind", 32));
}

TEST_F(NetTlsTests, UnusableParametersFailBeforeAnythingIsSent) {
  struct Case {
    const char* name = nullptr;
    NetParameters parameters;
  };
  // The first four cases are stopped by checkKey(), the fifth by the client-only check in make()
  // and the last two by cipherList(). An identity of 257 bytes is one over the limit.
  const Case cases[] = {
      {"identity with a zero byte", pskParameters({{Bytes{1, 0, 2}, SecretBytes(Bytes(32, 9))}})},
      {"empty identity", pskParameters({{Bytes{}, SecretBytes(Bytes(32, 9))}})},
      {"identity over 256 bytes", pskParameters({{Bytes(257, 1), SecretBytes(Bytes(32, 9))}})},
      {"empty key", pskParameters({{Bytes(16, 1), SecretBytes()}})},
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
    // Every case must come back as invalidParameters; a socket or TLS kind would mean that the
    // attempt got further than the checks.
    EXPECT_EQ(outcome->error()->kind, NetError::Kind::invalidParameters);
    EXPECT_FALSE(outcome->error()->message.empty());
  }
  // {1, 0, 2} has a valid length of 3, so it passes the size check and must be caught by the
  // search for zeros, as the message shows.
  auto zero = connect(port, cases[0].parameters)->waitForOutcome();
  EXPECT_EQ(zero->error()->message, "Pre-shared-key identity holds a zero byte");
  // A listener given such an identity fails to start.
  ListenerProbe refusing(pskParameters({key(0), {Bytes{5, 0}, SecretBytes(Bytes(32, 1))}}), serverQueue);
  // The probe gives 0 when its listener ends without a port.
  EXPECT_EQ(refusing.waitForPort(), 0);
  ASSERT_TRUE(refusing.listener->state().isFailed());
  EXPECT_EQ(refusing.listener->state().error()->kind, NetError::Kind::invalidParameters);
  // None of them opened a TCP connection: the first one accepted is this valid client's.
  auto valid = connect(port, pskParameters({key(0)}));
  ASSERT_TRUE(valid->waitForOutcome()->isReady());
  ASSERT_TRUE(server.accepted(0));
  // Eight attempts with unusable parameters came before this client, seven in the loop and one
  // after it. A count of 1 shows that none of them reached the listener.
  EXPECT_EQ(server.acceptedCount(), 1u);
}

// A client written straight against OpenSSL, not through NetConnection, so
// that it can offer what our own connections never would.
struct RawClient {
  // Both bounds default to TLS 1.2, so a test case names only what it changes.
  int minVersion = TLS1_2_VERSION;
  int maxVersion = TLS1_2_VERSION;
  const char* ciphers = nullptr;  // TLS 1.2 and lower
  // When false, no key callback is installed and OpenSSL has no pre-shared key to offer.
  bool offersPsk = true;
};

// The two names stay empty unless the handshake completed.
struct RawOutcome {
  bool connected = false;
  std::string cipher;
  std::string version;
};

// The pre-shared key the raw client offers: key(0), as the server knows it.
unsigned int rawClientKey(SSL*, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                          unsigned int maxPsk) {
  // Follows the same contract as NetTlsContext::clientKey(): check the sizes, copy the identity
  // with its terminator, copy the key and return its length, or 0 for none.
  const NetPreSharedKey offered = key(0);
  if (offered.identity.size() > maxIdentity || offered.key.size() > maxPsk) return 0;
  std::memcpy(identity, offered.identity.data(), offered.identity.size());
  identity[offered.identity.size()] = '\0';
  std::memcpy(psk, offered.key.reveal().data(), offered.key.size());
  return static_cast<unsigned int>(offered.key.size());
}

// Blocks the calling thread for the whole handshake, which works because the server answers on its
// own queue. A refused TCP connection and a refused handshake both give connected == false; the
// caller tells them apart by asking the server what it accepted.
RawOutcome connectRaw(std::uint16_t port, const RawClient& client) {
  RawOutcome outcome;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, client.minVersion);
  SSL_CTX_set_max_proto_version(context, client.maxVersion);
  // This list covers TLS 1.2 and below; the suites of TLS 1.3 are set separately, so the TLS 1.3
  // case leaves it null.
  if (client.ciphers) SSL_CTX_set_cipher_list(context, client.ciphers);
  if (client.offersPsk) SSL_CTX_set_psk_client_callback(context, &rawClientKey);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);

  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{10, 0};  // only a hung handshake takes this long
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, socket);
    // Only 1 means a completed handshake; 0 and negative results are both failures.
    outcome.connected = SSL_connect(ssl) == 1;
    if (outcome.connected) {
      outcome.cipher = SSL_get_cipher_name(ssl);
      outcome.version = SSL_get_version(ssl);
    }
    // The session does not own a descriptor set with SSL_set_fd(), so the socket is closed
    // separately afterwards.
    SSL_free(ssl);
  }
  ::close(socket);
  SSL_CTX_free(context);
  return outcome;
}

TEST_F(NetTlsTests, OnlyTls12WithTheTwoPreSharedKeySuitesGetsThrough) {
  ListenerProbe server(pskParameters({key(0)}), serverQueue);
  const auto port = server.waitForPort();
  ASSERT_NE(port, 0);
  struct Case {
    const char* what;
    RawClient client;
    const char* cipher;  // the suite agreed on, or null when the server must refuse
  };
  // Each refused case departs from the accepted ones in version, key exchange or cipher. In the
  // TLS 1.1 case, SECLEVEL=0 lowers the client's own OpenSSL limits, so that the refusal comes
  // from the server and not from the client before it sends anything.
  const Case cases[] = {
      {"ECDHE-PSK with ChaCha20-Poly1305",
       {.ciphers = "ECDHE-PSK-CHACHA20-POLY1305"},
       "ECDHE-PSK-CHACHA20-POLY1305"},
      {"PSK with AES-128-GCM", {.ciphers = "PSK-AES128-GCM-SHA256"}, "PSK-AES128-GCM-SHA256"},
      {"TLS 1.3", {.minVersion = TLS1_3_VERSION, .maxVersion = TLS1_3_VERSION}, nullptr},
      {"TLS 1.1",
       {.minVersion = TLS1_1_VERSION,
        .maxVersion = TLS1_1_VERSION,
        .ciphers = "PSK-AES128-CBC-SHA:@SECLEVEL=0"},
       nullptr},
      {"certificate suites",
       {.ciphers = "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:AES128-GCM-SHA256",
        .offersPsk = false},
       nullptr},
      {"PSK with AES-256-GCM", {.ciphers = "PSK-AES256-GCM-SHA384"}, nullptr},
      {"PSK with ChaCha20-Poly1305", {.ciphers = "PSK-CHACHA20-POLY1305"}, nullptr},
      {"ECDHE-PSK with AES-CBC", {.ciphers = "ECDHE-PSK-AES128-CBC-SHA256"}, nullptr},
      {"DHE-PSK with AES-128-GCM", {.ciphers = "DHE-PSK-AES128-GCM-SHA256"}, nullptr},
  };
  std::size_t index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const RawOutcome outcome = connectRaw(port, test.client);
    // A null cipher marks a case that must fail, so this one comparison covers both kinds.
    EXPECT_EQ(outcome.connected, test.cipher != nullptr);
    if (test.cipher) {
      EXPECT_EQ(outcome.cipher, test.cipher);
      EXPECT_EQ(outcome.version, "TLSv1.2");
    }
    // The client did reach the server, which ran (and ended) the handshake.
    auto accepted = server.accepted(index++);
    ASSERT_TRUE(accepted);
    auto serverSide = accepted->waitForOutcome();
    ASSERT_TRUE(serverSide);
    // The server must reach the same verdict as the client; a handshake that only one side
    // believes complete would show up here.
    EXPECT_EQ(serverSide->isReady(), test.cipher != nullptr);
  }
}

}  // namespace
}  // namespace velmoria::platform
