// Everything the layers below a pairing log, from the first connection to a
// paired dial, with failures on the way: no key or pre-shared key may appear
// in any encoding a log line could carry it in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/tests/transport/support/ChannelProbe.h"
#include "VelmoriaMirror/tests/transport/support/LogCapture.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"
#include "VelmoriaPlatform/Support/Base64.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {
namespace {

using loopback::ChannelProbe;
using loopback::LogCapture;
using loopback::LoopbackServer;
using loopback::RawPeer;

// The texts a key could show as: hex in either case, padded base64 and
// base64url without padding.
std::vector<std::string> encodingsOf(ByteView key) {
  std::string hex = hexString(key);
  std::string upper = hex;
  // Takes unsigned char because toupper is undefined for negative values other than EOF, which a
  // plain char could hold.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string padded = platform::base64Encode(key);
  // The base64url text is derived from the padded one: the bytes fb ff give "+/8=" and from it
  // "-_8". A log line with either form would slip past a search for the other.
  std::string url = padded;
  std::replace(url.begin(), url.end(), '+', '-');
  std::replace(url.begin(), url.end(), '/', '_');
  url.erase(std::remove(url.begin(), url.end(), '='), url.end());
  return {hex, upper, padded, url};
}

// std::get throws when the message is of another kind, so an unexpected message ends the test
// instead of being misread.
template <class T>
const T& pairingMessage(const MirrorMessage& message) {
  return std::get<T>(std::get<MirrorMessage::Pairing>(message.value).message.value);
}

TEST(PairingLog, NoKeyReachesTheLogInAnyEncoding) {
  // Created before the server and the connections, so their first lines are captured too.
  LogCapture log;
  LoopbackServer server(loopback::freshValues(), "127.0.0.1");
  ASSERT_TRUE(server.isReady());
  const MirrorSessionValues values = server.clientValues();

  // A pairing over the invitation's connection.
  MirrorDevicePair pair;
  {
    auto viewer = ChannelProbe::connect(values, "127.0.0.1");
    // The server numbers its connections in order of arrival over the whole test: 0 is this
    // pairing, 1 the viewer with the wrong key, 2 the dial. Moving or adding a step shifts the
    // later indices.
    auto host = ChannelProbe::serve(server.accepted(0));
    ASSERT_TRUE(viewer->waitForReady() && host->waitForReady());
    MirrorDevicePairing pairing(MirrorDeviceKind::mac);
    viewer->channel->send(pairing.introduction());
    // The host's half of the pairing is played by hand with its own key pair, so the test can
    // derive the pair key independently and compare it below.
    const platform::X25519PrivateKey hostKey = platform::X25519PrivateKey::generate();
    const Bytes pairId = MirrorPairCrypto::randomBytes(16);
    const Bytes mac = MirrorPairCrypto::randomBytes(16);
    host->channel->send(
        MirrorMessage::pairing(MirrorPairingMessage::offer(pairId, mac, hostKey.publicKey())));
    ASSERT_TRUE(viewer->waitForMessages(1));
    const auto offer = pairingMessage<MirrorPairingMessage::Offer>(viewer->messages->items().at(0));
    // The viewer answers with the binding of its own end of the connection, while the host salts
    // its derivation with the binding of its end. The keys can agree because both ends share one
    // connection.
    auto accept = pairing.answer(offer, viewer->channelBinding());
    ASSERT_TRUE(accept);
    viewer->channel->send(*accept);
    // The introduction is the host's first message, so the accept is the second one, at index 1.
    ASSERT_TRUE(host->waitForMessages(2));
    const auto accepted = pairingMessage<MirrorPairingMessage::Accept>(host->messages->items().at(1));
    const platform::SecretBytes agreed = MirrorPairCrypto::pairKey(
        hostKey, {.peerPublicKey = accepted.publicKey, .salt = *host->channelBinding(), .info = pairId});
    host->channel->send(MirrorMessage::pairing(MirrorPairingMessage::stored(pairId, {0, {}, "Host"})));
    ASSERT_TRUE(viewer->waitForMessages(2));
    // Gets the same pair id and the same host details as the stored message just sent. Comparing
    // the key with the one derived on the host's side proves that a real shared key is searched
    // for in the log later.
    auto completed = pairing.complete(pairId, {0, {}, "Host"});
    ASSERT_TRUE(completed && completed->key == agreed);
    pair = *completed;
    // The host hears nonsense from its peer afterwards.
    viewer->channel->connection()->send(Bytes{0, 0, 0, 0});
    // Waits for the line itself, so the failure has been logged before the block ends and the
    // connection goes away.
    ASSERT_TRUE(log.waitFor("Malformed frame"));
  }

  // A viewer with the wrong key.
  {
    MirrorSessionValues wrong = values;
    // Replaces nothing but the key, so the server is reached as before and it is the handshake
    // that fails.
    wrong.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
    auto viewer = ChannelProbe::connect(wrong, "127.0.0.1");
    RawPeer declined(server.accepted(1));
    ASSERT_TRUE(log.waitFor("failed: TLS"));
  }

  // A dial with the new pair: one host refuses its identity, one address is
  // not listened on yet.
  {
    auto queue = platform::DispatchQueue::create("test.dial");
    // Both endpoints are on one host: the first leads to the server that still serves the
    // invitation's values, the second to a port without a listener. One dial thus logs a refused
    // identity and a refused connection.
    auto dial = MirrorPairDial::create(
        {.pair = pair,
         .endpoints = std::vector{MirrorEndpoint::hostPort("127.0.0.1", server.port()),
                                  MirrorEndpoint::hostPort("127.0.0.1", loopback::unusedPort("127.0.0.1"))},
         .attempt = MirrorPairDial::newAttempt(),
         .queue = queue,
         .timeout = MirrorPairDial::standardTimeout});
    // The outcome is of no interest; the log lines awaited below tell when both failures have
    // happened.
    dial->start([](const MirrorPairDial::Outcome&) {});
    RawPeer refusing(server.accepted(2));
    ASSERT_TRUE(log.waitFor("waiting: Connection refused"));
    ASSERT_TRUE(log.waitFor("unknown psk identity"));
    // Cancels first, then lets queued work finish, and drops the dial before its queue is wound
    // down.
    dial->cancel();
    queue->sync([] {});
    dial.reset();
    loopback::releaseWhenIdle(queue);
  }

  std::vector<std::pair<const char*, Bytes>> secrets = {
      {"invitation key", Bytes(values.key.reveal().begin(), values.key.reveal().end())},
      {"pair key", Bytes(pair.key.reveal().begin(), pair.key.reveal().end())},
  };
  // The pre-shared keys are values of their own, derived from the invitation's and the pair's
  // session values, so a search for the original keys would not find them.
  for (const auto& source : {values, pair.sessionValues()}) {
    const auto psk = MirrorTransport::preSharedKey(source);
    secrets.push_back({"pre-shared key", Bytes(psk.key.reveal().begin(), psk.key.reveal().end())});
  }
  // Taken after every step has run, so the search covers the successful pairing as well as the
  // failures.
  const std::vector<std::string> lines = log.lines();
  // With no lines at all the search below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& [what, key] : secrets) {
    for (const std::string& text : encodingsOf(key)) {
      for (const std::string& line : lines) {
        // The message names the kind of secret and the line at fault, since the position returned
        // by find says neither.
        EXPECT_EQ(line.find(text), std::string::npos) << what << " in: " << line;
      }
    }
  }
}

}  // namespace
}  // namespace velmoria
