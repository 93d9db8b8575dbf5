// The pair route against a stand-in host's pair listener over loopback TLS:
// reconnecting with the pair a handshake made, and the ends of a dial.
#include <gtest/gtest.h>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using sessiontest::HostBehaviour;
using sessiontest::kindsOf;
using sessiontest::SessionProbe;
using sessiontest::smallStream;
using sessiontest::StandInHost;
using State = MirrorViewerSession::State;
using Strings = std::vector<std::string>;

MirrorViewerSession::PairRoute pairRoute(MirrorDevicePair pair,
                                         MirrorQuality quality = MirrorQuality::standard) {
  MirrorViewerSession::PairRoute route;
  route.pair = std::move(pair);
  route.quality = quality;
  return route;
}

// A pair the host may or may not know, reachable at `addresses`.
MirrorDevicePair freshPair(const Bytes& mac, MirrorMacAddresses addresses) {
  return MirrorDevicePair::make(MirrorPairCrypto::randomBytes(16),
                                platform::SecretBytes(MirrorPairCrypto::randomBytes(32)), mac,
                                std::move(addresses));
}

TEST(MirrorViewerSessionPairTests, ReconnectsWithThePairItsHandshakeMade) {
  // The host answers the proof with its addresses, and in the same write its
  // form, its displays and two frames: none of them may be lost while the
  // dial hands the channel over.
  HostBehaviour behaviour;
  behaviour.afterProof = {MirrorMessage::pairing(MirrorPairingMessage::form(MirrorMacForm::mini)),
                          MirrorMessage::displays(sessiontest::twoDisplays()),
                          MirrorMessage::video(smallStream().frames[0]),
                          MirrorMessage::video(smallStream().frames[1])};
  StandInHost host(behaviour);

  MirrorDevicePair pair;
  {
    SessionProbe pairing(
        MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, MirrorDeviceKind::mac});
    pairing.start();
    ASSERT_TRUE(pairing.paired.waitForCount(1));
    pair = pairing.paired.items().front();
  }

  SessionProbe probe(pairRoute(pair, MirrorQuality::sharp));
  probe.start();
  ASSERT_TRUE(probe.sink->shown().waitForCount(2));
  ASSERT_TRUE(probe.events.waitForCount(5));
  EXPECT_EQ(probe.events.items(),
            (Strings{"addresses", "connected true", "form 3", "displays", "content 320x240"}));
  EXPECT_EQ(probe.addresses.items().front(), host.addresses());
  EXPECT_EQ(probe.state(), State::attached);

  // The dial introduced the viewer with its proof; the session only subscribes.
  auto& connection = host.connection(1);
  ASSERT_TRUE(connection.received.waitForCount(4));
  const auto received = connection.received.items();
  EXPECT_EQ(kindsOf(received), (Strings{"introduction", "subscribe", "ack", "ack"}));
  const auto& introduction = std::get<MirrorMessage::Introduction>(received[0].value).introduction;
  EXPECT_TRUE(introduction.proof.has_value());
  EXPECT_EQ(introduction.display, std::optional<std::uint32_t>(0));
  EXPECT_EQ(introduction.quality, std::optional(MirrorQuality::sharp));
  EXPECT_EQ(introduction.name, std::optional<std::string>("Viewer"));

  // No pairing is pending on this route: no grace.
  probe.settle();
  EXPECT_EQ(probe.deadlines.setCount(), 0u);
}

TEST(MirrorViewerSessionPairTests, DialsThatFindNoSessionEndInTheirOrder) {
  enum class Host { busy, forgetful, unreachable };
  struct Case {
    const char* name;
    Host host;
    Strings events;
  };
  const Case cases[] = {
      // Stopped first, then told.
      {"busy", Host::busy, {"busy (stopped)"}},
      {"forgotten", Host::forgetful, {"forgotten (stopped)"}},
      // Told first, then stopped.
      {"failed", Host::unreachable, {"connected false (routing)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostBehaviour behaviour;
    behaviour.proofAnswer = sessiontest::HostProofAnswer::busy;
    const Bytes mac = MirrorPairCrypto::randomBytes(16);
    MirrorDevicePair pair = freshPair(mac, {});
    StandInHost host(behaviour, c.host == Host::busy ? std::vector{pair} : std::vector<MirrorDevicePair>{});
    // Nothing to dial but a service nobody can look up, when unreachable.
    if (c.host != Host::unreachable) pair.addresses = host.addresses();

    SessionProbe probe(pairRoute(pair), [](MirrorViewerSession::Parameters& parameters) {
      parameters.settings.dial.roundChangeDelay = 10ms;
      parameters.settings.dial.reopenDelay = 10ms;
    });
    probe.start();
    ASSERT_TRUE(probe.events.waitForCount(1));
    probe.settle();
    EXPECT_EQ(probe.events.items(), c.events);
    EXPECT_EQ(probe.state(), State::stopped);
  }
}

}  // namespace
}  // namespace velmoria
