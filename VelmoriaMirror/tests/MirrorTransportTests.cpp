/*
 * Checks how session values become TLS pre-shared-key parameters, and that handshakes over
 * loopback succeed or fail accordingly. valuesWith() makes predictable values, whose derived keys
 * are compared with a separate HKDF computation and then used on both ends of a connection.
 * Handshakes keeps one listener running, and each connect() call runs one client against it.
 * Network callbacks run on a dispatch queue while the test thread waits on futures, so results
 * cross over through promises. The listener has to be up before the first connect(), which is why
 * the constructor waits for it.
 */
#include "VelmoriaMirror/Transport/MirrorTransport.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

using platform::DispatchQueue;
using platform::NetConnection;
using platform::NetConnectionState;
using platform::NetEndpoint;
using platform::NetError;
using platform::NetListener;
using platform::NetListenerState;
using platform::NetParameters;
using testsupport::revealed;

// Upper bound for a wait, so a listener or handshake that never settles ends the test instead of
// hanging it.
constexpr auto eventWait = std::chrono::seconds(10);

// Fills key and session with consecutive bytes: a keyStart of 1 gives 1 to 32, and a sessionStart
// of 0x41 gives 0x41 to 0x50. Different starts therefore give different keys and identities. The
// port and address are fillers here, since Handshakes connects to its listener's own port.
MirrorSessionValues valuesWith(std::uint8_t keyStart, std::uint8_t sessionStart, std::int64_t version = 1) {
  MirrorSessionValues values;
  values.version = version;
  Bytes key(32);
  std::iota(key.begin(), key.end(), keyStart);
  values.key = testsupport::secret(std::move(key));
  values.session.resize(16);
  std::iota(values.session.begin(), values.session.end(), sessionStart);
  values.port = 1;
  values.addresses = {"127.0.0.1"};
  return values;
}

// RFC 5869 HKDF-SHA256 straight from OpenSSL, independent of the code under test.
Bytes opensslHkdf(const Bytes& key, const Bytes& salt, const std::string& info) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        &EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                    &EVP_KDF_CTX_free);
  // A writable array, because the parameter constructor takes a non-const pointer. The length 0
  // passed with it makes OpenSSL measure the string itself.
  char digest[] = "SHA256";
  // OpenSSL reads this array up to the end entry, so that entry must stay last. The const_casts
  // only satisfy the constructors' signatures, as the derivation just reads these inputs.
  OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(key.data()),
                                        key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                        salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  // The size of this buffer is also the output length requested from the derivation.
  Bytes out(32);
  EXPECT_EQ(EVP_KDF_derive(context.get(), out.data(), out.size(), parameters), 1);
  return out;
}

// The version is written as decimal text between prefix and suffix: 16 + 1 + 4 is 21 bytes for
// version 1, and version 10 takes one more.
TEST(MirrorTransportTests, LabelIsPrefixVersionSuffix) {
  EXPECT_EQ(MirrorTransport::labelPrefix.size(), 16u);
  EXPECT_EQ(MirrorTransport::labelSuffix.size(), 4u);
  EXPECT_EQ(MirrorTransport::label(1), bytesOf("velmoria mirror/1/psk"));
  EXPECT_EQ(MirrorTransport::label(1).size(), 21u);
  EXPECT_EQ(MirrorTransport::label(10).size(), 22u);
}

// The session has two roles: it is the identity as it stands, and it is the salt of the key
// derivation. The version enters only through the label.
TEST(MirrorTransportTests, KeyIsHkdfOfTheValues) {
  const auto values = valuesWith(1, 0x41);
  const auto key = MirrorTransport::preSharedKey(values);
  EXPECT_EQ(key.identity, values.session);
  EXPECT_EQ(revealed(key.key), opensslHkdf(revealed(values.key), values.session, "velmoria mirror/1/psk"));
  // The version takes part: values differing only there get another key.
  const auto version10 = MirrorTransport::preSharedKey(valuesWith(1, 0x41, 10));
  EXPECT_EQ(revealed(version10.key),
            opensslHkdf(revealed(values.key), values.session, "velmoria mirror/10/psk"));
  EXPECT_NE(version10.key, key.key);
}

TEST(MirrorTransportTests, ParametersCarryTheKeysInOrderAndTheTransportSettings) {
  const std::vector values{valuesWith(1, 0x41), valuesWith(2, 0x61), valuesWith(3, 0x81)};
  const NetParameters list = MirrorTransport::parametersForList(values);
  // Stops here on a wrong count, because the loop indexes preSharedKeys by the position in values.
  ASSERT_EQ(list.preSharedKeys.size(), 3u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(list.preSharedKeys[i], MirrorTransport::preSharedKey(values[i]));
  }
  EXPECT_EQ(list.cipherSuites, (std::vector<std::uint16_t>{0xCCAC, 0x00A8}));
  EXPECT_TRUE(list.noDelay);
  EXPECT_FALSE(list.allowLocalEndpointReuse);

  const NetParameters one = MirrorTransport::parameters(values[1]);
  EXPECT_EQ(one.preSharedKeys, std::vector{list.preSharedKeys[1]});
  EXPECT_EQ(one.cipherSuites, list.cipherSuites);
  EXPECT_TRUE(MirrorTransport::parametersForList({}).preSharedKeys.empty());
}

// A listener on 127.0.0.1 with one set of parameters; each connect() runs a
// client with another and reports how its handshake ended.
class Handshakes {
 public:
  // Port 0 lets the system choose a free port, which connect() then reads from the listener, so
  // parallel test runs do not collide.
  explicit Handshakes(NetParameters server)
      : listener_(NetListener::create(std::move(server), 0, "127.0.0.1")) {
    // Shared with the handler, which can outlive this constructor if the wait runs out. A failed
    // state ends the wait too, so a listener that cannot start does not use up the whole time.
    auto ready = std::make_shared<std::promise<void>>();
    listener_->setStateHandler([ready](const NetListenerState& state) {
      if (state.isReady() || state.isFailed()) ready->set_value();
    });
    // Held weakly so that the stored handler does not keep the queue alive by itself.
    std::weak_ptr<DispatchQueue> weakQueue = queue_;
    listener_->setNewConnectionHandler(
        [weakQueue, accepted = accepted_](const std::shared_ptr<NetConnection>& connection) {
          accepted->push_back(connection);  // on the listener's queue only
          if (auto queue = weakQueue.lock()) connection->start(queue);
        });
    listener_->start(queue_);
    ready->get_future().wait_for(eventWait);
  }

  // The order matters: the listener is cancelled first, then the accepted connections. Their list
  // is walked on the queue because the handler fills it there. The empty sync() rounds let
  // callbacks that are already queued, and those they queue in turn, run before the members go
  // away.
  ~Handshakes() {
    listener_->cancel();
    queue_->sync([&] {
      for (auto& connection : *accepted_) connection->cancel();
    });
    for (int round = 0; round < 3; ++round) queue_->sync([] {});
  }

  // The client's first ready or failed state, and its exporter value when ready.
  std::pair<NetConnectionState, std::optional<Bytes>> connect(NetParameters client) {
    auto connection =
        NetConnection::create(NetEndpoint{"127.0.0.1", listener_->port().value_or(0)}, std::move(client));
    auto outcome = std::make_shared<std::promise<NetConnectionState>>();
    // A promise can be set only once, but a connection may report further states after the first
    // result. The flag drops those. Both objects are shared because the handler may still run
    // after connect() has returned.
    auto told = std::make_shared<bool>(false);
    connection->setStateHandler([outcome, told](const NetConnectionState& state) {
      if (*told || !(state.isReady() || state.isFailed())) return;
      *told = true;
      outcome->set_value(state);
    });
    connection->start(queue_);
    auto future = outcome->get_future();
    // A timeout is returned as a failure of kind socket, so a test that expects tls or
    // unknownPskIdentity does not mistake it for a refused handshake.
    if (future.wait_for(eventWait) != std::future_status::ready) {
      connection->cancel();
      return {NetConnectionState::failed(NetError{NetError::Kind::socket, "timed out", std::nullopt}),
              std::nullopt};
    }
    auto state = future.get();
    // Taken before cancel(), while the TLS session it is derived from is still up.
    auto binding = connection->exportKeyingMaterial("velmoria mirror bind", 32);
    connection->cancel();
    return {state, binding};
  }

 private:
  // Members are destroyed in reverse order, so the listener goes before the list and the queue
  // that its handlers use.
  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::create("test.transport");
  std::shared_ptr<std::vector<std::shared_ptr<NetConnection>>> accepted_ =
      std::make_shared<std::vector<std::shared_ptr<NetConnection>>>();
  std::shared_ptr<NetListener> listener_;
};

TEST(MirrorTransportTests, BothEndsFromTheSameValuesConnect) {
  const auto values = valuesWith(1, 0x41);
  Handshakes server(MirrorTransport::parameters(values));
  auto [state, binding] = server.connect(MirrorTransport::parameters(values));
  ASSERT_TRUE(state.isReady()) << state.error()->message;
  ASSERT_TRUE(binding);
  EXPECT_EQ(binding->size(), 32u);
}

// The kind of failure shows how far the handshake got. A wrong key under a known identity ends in
// a TLS error, while an unknown session is already refused at the identity lookup.
TEST(MirrorTransportTests, OneBitOffInKeyOrSessionFails) {
  const auto values = valuesWith(1, 0x41);
  Handshakes server(MirrorTransport::parameters(values));

  auto wrongKey = values;
  Bytes changed = revealed(wrongKey.key);
  // Key byte 5 goes from 6 to 7. The session is unchanged, so the host still finds the identity
  // and the derived keys then differ.
  changed[5] ^= 0x01;
  wrongKey.key = testsupport::secret(std::move(changed));
  auto [keyState, keyBinding] = server.connect(MirrorTransport::parameters(wrongKey));
  ASSERT_TRUE(keyState.isFailed());
  EXPECT_EQ(keyState.error()->kind, NetError::Kind::tls);

  // Another session is another identity: the host does not know it.
  auto wrongSession = values;
  wrongSession.session[15] ^= 0x01;
  auto [sessionState, sessionBinding] = server.connect(MirrorTransport::parameters(wrongSession));
  ASSERT_TRUE(sessionState.isFailed());
  EXPECT_EQ(sessionState.error()->kind, NetError::Kind::unknownPskIdentity);

  // The version is not part of the identity. It changes the label from mirror/1 to mirror/2 and
  // with it the derived key, so the two ends cannot agree.
  auto otherVersion = values;
  otherVersion.version = 2;
  EXPECT_TRUE(server.connect(MirrorTransport::parameters(otherVersion)).first.isFailed());
}

TEST(MirrorTransportTests, AListenerForAListAcceptsAnyOfItsIdentities) {
  const std::vector values{valuesWith(1, 0x41), valuesWith(2, 0x61), valuesWith(3, 0x81)};
  Handshakes server(MirrorTransport::parametersForList(values));
  // Clients come in a different order than the list, so acceptance cannot depend on position, and
  // one listener has to serve several identities in turn.
  for (const auto& client : {values[1], values[2], values[0]}) {
    auto state = server.connect(MirrorTransport::parametersForList({client})).first;
    EXPECT_TRUE(state.isReady()) << (state.error() ? state.error()->message : "");
  }
  EXPECT_EQ(server.connect(MirrorTransport::parameters(valuesWith(4, 0xA1))).first.error()->kind,
            NetError::Kind::unknownPskIdentity);
}

}  // namespace
}  // namespace velmoria
